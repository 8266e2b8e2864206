// Blocks of values lent out and taken back, so that the work in flight at
// one time (the stretches of a data set being read) keeps using the same few
// blocks. Memory touched for the first time costs the system a fault per
// page, which costs more than the reading and parsing of the bytes it holds;
// a block taken back has its pages in place already.
//
// A small block comes from the heap. A larger one is cut from runs of large
// pages (large_array.h), one fault each, or has a large block of its own
// when it would take much of a run. Sizes are rounded up to one of eight
// steps per doubling, so that blocks asked for at nearly the same size
// serve each other.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "memory/large_array.h"

namespace rt {

template <class T>
class ReusedBlocks {
  // Where a block's values lie.
  struct Room {
    Room() = default;
    Room(Room&& other) noexcept { *this = std::move(other); }
    Room& operator=(Room&& other) noexcept {
      heap = std::move(other.heap);
      values = std::exchange(other.values, nullptr);
      capacity = std::exchange(other.capacity, 0);
      return *this;
    }
    std::unique_ptr<T[]> heap;  // small blocks; the others lie in runs_
    T* values = nullptr;
    size_t capacity = 0;
  };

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
      if (owner_ != nullptr) owner_->give_back(std::move(room_));
    }

    T* data() const { return room_.values; }
    size_t capacity() const { return room_.capacity; }

   private:
    friend class ReusedBlocks;
    Block(ReusedBlocks* owner, Room room) : owner_(owner), room_(std::move(room)) {}
    void swap(Block& other) noexcept {
      std::swap(owner_, other.owner_);
      std::swap(room_, other.room_);
    }

    ReusedBlocks* owner_ = nullptr;
    Room room_;
  };

  // Room for at least `count` values, not cleared: the smallest block given
  // back before that is large enough, else a new one. A new block is made
  // only when every block as large is lent out, so that the blocks of each
  // size are never more than were lent out at one time. Throws
  // std::bad_alloc when the memory cannot be had.
  Block take(size_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    size_t best = free_.size();
    for (size_t i = 0; i < free_.size(); ++i)
      if (free_[i].capacity >= count && (best == free_.size() || free_[i].capacity < free_[best].capacity)) best = i;
    if (best < free_.size()) {
      Room room = std::move(free_[best]);
      free_[best] = std::move(free_.back());
      free_.pop_back();
      return Block(this, std::move(room));
    }
    // Room to take back every block there is, so that giving one back
    // never needs memory.
    free_.reserve(blocks_ + 1);
    Block block(this, make_room(size_class(count)));
    ++blocks_;
    return block;
  }

 private:
  // Bytes from which a block is cut from a run of large pages; the bytes of
  // a run; from a quarter of a run on, a block has a large block of its own.
  static constexpr size_t kCutFromBytes = size_t{64} << 10;
  static constexpr size_t kRunBytes = size_t{8} << 20;
  static constexpr size_t kOwnBlockBytes = kRunBytes / 4;

  // `count` rounded up to the next of eight steps between powers of two.
  static size_t size_class(size_t count) {
    if (count <= 8) return count;
    const size_t step = std::bit_floor(count) / 8;
    if (count > static_cast<size_t>(-1) - step) throw std::bad_alloc();
    return (count + step - 1) / step * step;
  }

  Room make_room(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = count * sizeof(T);
    Room room;
    room.capacity = count;
    if (bytes < kCutFromBytes) {
      room.heap = std::make_unique_for_overwrite<T[]>(count);
      room.values = room.heap.get();
      return room;
    }
    runs_.reserve(runs_.size() + 1);
    if (bytes >= kOwnBlockBytes) {
      runs_.emplace_back(count);
      room.values = runs_.back().data();
      return room;
    }
    if (run_left_ < count) {
      runs_.emplace_back(kRunBytes / sizeof(T));
      run_next_ = runs_.back().data();
      run_left_ = runs_.back().size();
    }
    room.values = run_next_;
    run_next_ += count;
    run_left_ -= count;
    map_pages(room.values, bytes);
    return room;
  }

  // Has the system map the large pages a block cut from a run lies on (a
  // block smaller than a large page lies on one or two), here under the
  // lock: threads that first wrote blocks of one fresh large page side by
  // side would each have the system clear a large page for them, all but
  // one to be thrown away. The block is not written yet: no value is lost.
  static void map_pages(T* values, size_t bytes) {
    auto* first = reinterpret_cast<volatile char*>(values);
    first[0] = 0;
    first[bytes - 1] = 0;
  }

  void give_back(Room room) {
    if (room.values == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(room));
  }

  std::mutex mutex_;
  std::vector<Room> free_;
  size_t blocks_ = 0;  // lent out and given back
  std::vector<LargeArray<T>> runs_;
  T* run_next_ = nullptr;  // the part of the last run not yet cut
  size_t run_left_ = 0;
};

}  // namespace rt
