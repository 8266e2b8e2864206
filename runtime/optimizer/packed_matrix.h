// Packed symmetric matrices of the optimizer: the lower triangle by rows,
// element (i, j) with i >= j at j + i(i+1)/2, as every callback writes its
// Hessian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace rt::optimizer {

inline size_t packed_size(int32_t n) { return static_cast<size_t>(n) * (n + 1) / 2; }

inline size_t packed_index(int32_t i, int32_t j) {
  if (i < j) std::swap(i, j);
  return static_cast<size_t>(i) * (i + 1) / 2 + j;
}

}  // namespace rt::optimizer
