// The values of a numeric column, one per observation, in a large block
// (large_array.h): a column of a million values is mapped a large page at
// a time instead of faulting in one small page after another as it is first
// written, which costs more than reading the values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "large_array.h"

namespace rt {

class NumberColumn {
 public:
  using value_type = double;
  using iterator = double*;
  using const_iterator = const double*;

  NumberColumn() = default;
  // The first `count` values of `values`.
  NumberColumn(LargeArray<double> values, size_t count) : values_(std::move(values)), size_(count) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double* data() { return values_.data(); }
  const double* data() const { return values_.data(); }
  double& operator[](size_t i) { return values_[i]; }
  const double& operator[](size_t i) const { return values_[i]; }
  double* begin() { return data(); }
  double* end() { return data() + size_; }
  const double* begin() const { return data(); }
  const double* end() const { return data() + size_; }

  void push_back(double value) {
    if (size_ == values_.size()) {
      LargeArray<double> larger(std::max(kFirstRoom, 2 * values_.size()));
      if (size_ > 0) std::memcpy(larger.data(), values_.data(), size_ * sizeof(double));
      values_ = std::move(larger);
    }
    values_[size_++] = value;
  }

  friend bool operator==(const NumberColumn& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // A small page of values: a smaller block takes the same page.
  static constexpr size_t kFirstRoom = 512;

  LargeArray<double> values_;
  size_t size_ = 0;
};

}  // namespace rt
