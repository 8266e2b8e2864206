// The copies between the dense engine's storage and the system's: packed
// symmetric (lower triangle by rows) to and from full column-major, and
// block-packed upper (mode 1) to and from full.
#include "numeric/dense_blocks.h"

namespace {

// Element (r, j) of the symmetric matrix in packed storage.
double packed_element(const double* packed, int64_t r, int64_t j) {
  return r >= j ? packed[j + r * (r + 1) / 2] : packed[r + j * (j + 1) / 2];
}

}  // namespace

void unpack_symmetric(int32_t n, int32_t f, int32_t l, const double* packed, double* out) {
  const int64_t c = l - f;
  for (int64_t r = 0; r < n; ++r)
    for (int64_t j = f; j < l; ++j) out[r * c + (j - f)] = packed_element(packed, r, j);
}

void pack_symmetric(int32_t n, int32_t f, int32_t l, const double* full, double* packed) {
  for (int64_t j = f; j < l; ++j)
    for (int64_t i = j; i < n; ++i) packed[j + i * (i + 1) / 2] = full[i + (j - f) * static_cast<int64_t>(n)];
}

int64_t block_packed_index(const BlockPartition& p, int64_t r, int64_t c) {
  const int64_t nb = p.nb, k = r / nb, j = c / nb;
  const int64_t w = p.size(static_cast<int32_t>(k));
  const int64_t row_start = k * p.n * nb - nb * nb * k * (k - 1) / 2;
  return row_start + (j - k) * nb * w + (r - k * nb) + (c - j * nb) * w;
}

void block_packed_to_full_lower(const BlockPartition& p, const double* packed, double* full) {
  for (int64_t c = 0; c < p.n; ++c)
    for (int64_t r = 0; r <= c; ++r) full[c + r * p.n] = packed[block_packed_index(p, r, c)];
}

void full_lower_to_block_packed(const BlockPartition& p, const double* full, double* packed) {
  for (int64_t c = 0; c < p.n; ++c)
    for (int64_t r = 0; r <= c; ++r) packed[block_packed_index(p, r, c)] = full[c + r * p.n];
}

void mirror_lower_to_upper(int32_t n, double* x, int32_t ld) {
  for (int32_t j = 1; j < n; ++j)
    for (int32_t i = 0; i < j; ++i) *at(x, ld, i, j) = *at(x, ld, j, i);
}
