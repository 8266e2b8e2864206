// Packed storage of a symmetric or lower-triangular n x n matrix: the lower
// triangle row by row, element (i, j) with j <= i at i(i+1)/2 + j, which is
// also where (j, i) of an upper triangle stored column by column lies. The
// one definition of these offsets for the module and the runtime alike; the
// sanitizer build checks their bounds.
#pragma once

#include <cassert>
#include <cstdint>

// The elements of the first n rows: the length of an n x n packed matrix.
inline int64_t packed_triangle_count(int64_t n) {
  assert(n >= 0);
  return n * (n + 1) / 2;
}

// Element (i, j), 0 <= j <= i.
inline int64_t packed_index(int64_t i, int64_t j) {
  assert(0 <= j && j <= i);
  return packed_triangle_count(i) + j;
}

// Element (i, j) of a symmetric matrix, in either order.
inline int64_t packed_symmetric_index(int64_t i, int64_t j) { return i >= j ? packed_index(i, j) : packed_index(j, i); }

inline int64_t packed_diagonal_index(int64_t i) { return packed_index(i, i); }
