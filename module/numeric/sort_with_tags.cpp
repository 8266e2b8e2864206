// Quicksort with the median of the first, middle and last element as the
// partitioning value. After the three-way ordering v[l+1] <= v[l] <= v[r],
// v[l+1] and v[r] act as sentinels, so the inner scans need no bounds test.
// The larger part of each partition is stacked and the smaller one taken
// next, which bounds the stack depth by log2 of the length.
#include "numeric/sort_with_tags.h"

#include <utility>

namespace {

// Ranges of at most this many elements are finished by straight insertion.
constexpr int32_t kInsertionLength = 8;
// 32 pending ranges of two indices each.
constexpr int32_t kStackEntries = 64;
constexpr int32_t kStackLimit = kStackEntries - 2;

struct TaggedRange {
  double* v;
  uint64_t* tags;

  void swap(int32_t i, int32_t j) const {
    std::swap(v[i], v[j]);
    if (tags != nullptr) std::swap(tags[i], tags[j]);
  }

  // Straight insertion: each element moves left past every larger one, so
  // equal values keep their order.
  void insertion_sort(int32_t l, int32_t r) const {
    for (int32_t j = l + 1; j <= r; ++j) {
      const double a = v[j];
      const uint64_t tag = tags != nullptr ? tags[j] : 0;
      int32_t i = j - 1;
      for (; i >= l && v[i] > a; --i) {
        v[i + 1] = v[i];
        if (tags != nullptr) tags[i + 1] = tags[i];
      }
      v[i + 1] = a;
      if (tags != nullptr) tags[i + 1] = tag;
    }
  }

  // Partitions [l, r] around the median of three; returns the final index
  // of the partitioning value.
  int32_t partition(int32_t l, int32_t r) const {
    swap((l + r) / 2, l + 1);
    if (v[l + 1] > v[r]) swap(l + 1, r);
    if (v[l] > v[r]) swap(l, r);
    if (v[l + 1] > v[l]) swap(l + 1, l);
    const double a = v[l];
    const uint64_t a_tag = tags != nullptr ? tags[l] : 0;
    int32_t i = l + 1;
    int32_t j = r;
    for (;;) {
      do ++i;
      while (v[i] < a);
      do --j;
      while (v[j] > a);
      if (j < i) break;
      swap(i, j);
    }
    v[l] = v[j];
    v[j] = a;
    if (tags != nullptr) {
      tags[l] = tags[j];
      tags[j] = a_tag;
    }
    return j;
  }
};

}  // namespace

int32_t sort_with_tags(double* values, uint64_t* tags, int32_t first, int32_t last) {
  const TaggedRange range{values, tags};
  int32_t stack[kStackEntries];
  int32_t top = 0;
  int32_t l = first;
  int32_t r = last;
  for (;;) {
    if (r - l < kInsertionLength) {
      if (r > l) range.insertion_sort(l, r);
      if (top == 0) return 0;
      r = stack[--top];
      l = stack[--top];
      continue;
    }
    const int32_t j = range.partition(l, r);
    if (top + 2 > kStackLimit) return 1;
    // Stack the larger part, go on with the smaller one.
    if (r - j >= j - l) {
      stack[top++] = j + 1;
      stack[top++] = r;
      r = j - 1;
    } else {
      stack[top++] = l;
      stack[top++] = j - 1;
      l = j + 1;
    }
  }
}
