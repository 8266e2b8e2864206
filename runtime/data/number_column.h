// The values of a numeric column, one per observation. A column of a
// large page's worth of values or more lives in a large block
// (large_array.h): it is mapped a large page at a time instead of faulting
// in one small page after another as it is first written, which costs more
// than reading the values. A smaller one comes from the heap, so that a
// wide data set of few rows takes no mapping per column. The columns of a
// data set read from CSV text share one large block (in_shared_block): a
// column whose values could not fill a large page alone is mapped large
// pages at a time all the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "memory/large_array.h"

namespace rt {

class NumberColumn {
 public:
  using value_type = double;
  using iterator = double*;
  using const_iterator = const double*;

  NumberColumn() = default;
  // The `count` values at `first` in `block`, which the column keeps
  // alive; it moves them out before it grows past `count`.
  static NumberColumn in_shared_block(std::shared_ptr<LargeArray<double>> block, size_t first, size_t count) {
    if (first > block->size() || count > block->size() - first) throw std::bad_alloc();
    NumberColumn column;
    column.values_ = block->data() + first;
    column.capacity_ = count;
    column.size_ = count;
    column.shared_ = std::move(block);
    return column;
  }
  NumberColumn(NumberColumn&& other) noexcept { swap(other); }
  NumberColumn& operator=(NumberColumn&& other) noexcept {
    NumberColumn gone(std::move(other));
    swap(gone);
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double* data() { return values_; }
  const double* data() const { return values_; }
  double& operator[](size_t i) { return values_[i]; }
  const double& operator[](size_t i) const { return values_[i]; }
  double* begin() { return values_; }
  double* end() { return values_ + size_; }
  const double* begin() const { return values_; }
  const double* end() const { return values_ + size_; }

  // Holds `count` values: those held already, then zeros. Throws
  // std::bad_alloc when the memory cannot be had.
  void resize(size_t count) {
    if (count > capacity_) {
      move_to_room_for(count);
    } else if (count > size_) {
      std::fill(values_ + size_, values_ + count, 0.0);
    }
    size_ = count;
  }
  void push_back(double value) {
    if (size_ == capacity_) move_to_room_for(std::max(kFirstRoom, 2 * capacity_));
    values_[size_++] = value;
  }

  // Hands back to the system the memory of the whole large pages that the
  // values before `count` fill and an earlier call for the first `done`
  // of them did not, or moves them to `recipient` while it takes them
  // (LargeBlock::discard): they read as zeros from then on. The pages the
  // column shares with its neighbours in the block, and a column on the
  // heap, keep theirs.
  void hand_back_front(size_t done, size_t count, PageRecipient* recipient = nullptr) {
    LargeArray<double>* block = shared_ ? shared_.get() : (large_.size() > 0 ? &large_ : nullptr);
    if (block == nullptr || block->in_file()) return;
    const size_t first = static_cast<size_t>(values_ - block->data());
    const size_t from = std::max((first + kLargeValues - 1) / kLargeValues, (first + done) / kLargeValues) * kLargeValues;
    const size_t to = (first + std::min(count, size_)) / kLargeValues * kLargeValues;
    if (from < to) block->discard(from, to - from, recipient);
  }

  friend bool operator==(const NumberColumn& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr size_t kFirstRoom = 16;
  static constexpr size_t kLargeValues = kLargePageBytes / sizeof(double);

  void swap(NumberColumn& other) noexcept {
    std::swap(small_, other.small_);
    std::swap(large_, other.large_);
    std::swap(shared_, other.shared_);
    std::swap(values_, other.values_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
  }
  // Room for `count` values (zeros past those held), the held ones copied in.
  void move_to_room_for(size_t count) {
    std::unique_ptr<double[]> small;
    LargeArray<double> large;
    double* room = nullptr;
    if (count < kLargeValues) {
      small = std::make_unique<double[]>(count);
      room = small.get();
    } else {
      large = LargeArray<double>(count);
      room = large.data();
    }
    if (size_ > 0) std::memcpy(room, values_, size_ * sizeof(double));
    small_ = std::move(small);
    large_ = std::move(large);
    shared_.reset();
    values_ = room;
    capacity_ = count;
  }

  std::unique_ptr<double[]> small_;
  LargeArray<double> large_;
  std::shared_ptr<LargeArray<double>> shared_;
  double* values_ = nullptr;  // in small_, large_ or shared_
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace rt
