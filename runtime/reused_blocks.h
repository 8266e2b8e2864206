// Blocks of values lent out and taken back, so that the work in flight at
// one time (the stretches of a data set being read) keeps using the same few
// blocks. Memory touched for the first time costs the system a fault per
// page, which costs more than the reading and parsing of the bytes it holds;
// a block taken back has its pages in place already.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rt {

template <class T>
class ReusedBlocks {
 public:
  // A block lent out; it goes back to the blocks it came from when it is
  // dropped or replaced. The blocks must outlive every block they lent.
  class Block {
   public:
    Block() = default;
    Block(Block&& other) noexcept { swap(other); }
    Block& operator=(Block&& other) noexcept {
      Block gone(std::move(other));
      swap(gone);
      return *this;
    }
    ~Block() {
      if (owner_ != nullptr && values_) owner_->give_back(std::move(values_), capacity_);
    }

    T* data() const { return values_.get(); }
    size_t capacity() const { return capacity_; }

   private:
    friend class ReusedBlocks;
    Block(ReusedBlocks* owner, std::unique_ptr<T[]> values, size_t capacity)
        : owner_(owner), values_(std::move(values)), capacity_(capacity) {}
    void swap(Block& other) noexcept {
      std::swap(owner_, other.owner_);
      std::swap(values_, other.values_);
      std::swap(capacity_, other.capacity_);
    }

    ReusedBlocks* owner_ = nullptr;
    std::unique_ptr<T[]> values_;
    size_t capacity_ = 0;
  };

  // Room for at least `count` values, not cleared: a block given back
  // before when one is large enough, else a new one. A block given back
  // that is too small is dropped for the new one, so that there are never
  // more blocks than were lent out at one time. Throws std::bad_alloc when
  // the memory cannot be had.
  Block take(size_t count) {
    std::unique_ptr<T[]> dropped;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < free_.size(); ++i) {
        if (free_[i].second < count) continue;
        Spare spare = std::move(free_[i]);
        free_[i] = std::move(free_.back());
        free_.pop_back();
        return Block(this, std::move(spare.first), spare.second);
      }
      if (!free_.empty()) {
        dropped = std::move(free_.back().first);
        free_.pop_back();
      } else {
        // Room to take back every block there is, so that giving one back
        // never needs memory.
        free_.reserve(blocks_ + 1);
        ++blocks_;
      }
    }
    dropped.reset();
    return Block(this, std::make_unique_for_overwrite<T[]>(count), count);
  }

 private:
  using Spare = std::pair<std::unique_ptr<T[]>, size_t>;

  void give_back(std::unique_ptr<T[]> values, size_t capacity) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.emplace_back(std::move(values), capacity);
  }

  std::mutex mutex_;
  std::vector<Spare> free_;
  size_t blocks_ = 0;  // lent out and given back
};

}  // namespace rt
