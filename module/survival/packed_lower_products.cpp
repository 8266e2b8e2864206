/*
 * Multiplies straight from packed storage, row by row; `out` must not overlap `x`, which is still
 * read after `out` is first written.
 */
#include "survival/packed_lower_products.h"

#include <algorithm>

void multiply_packed_lower(const double* l, const double* x, int32_t n, double* out) {
  for (int32_t i = 0; i < n; ++i) {
    // Row 3 starts at element 6; the cast keeps i * (i + 1) from overflowing 32 bits.
    const double* row = l + static_cast<int64_t>(i) * (i + 1) / 2;
    double sum = 0;
    for (int32_t j = 0; j <= i; ++j) sum += row[j] * x[j];
    out[i] = sum;
  }
}

void multiply_packed_lower_transposed(const double* l, const double* x, int32_t n, double* out) {
  std::fill(out, out + n, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const double* row = l + static_cast<int64_t>(i) * (i + 1) / 2;
    for (int32_t j = 0; j <= i; ++j) out[j] += row[j] * x[i];
  }
}

void multiply_packed_symmetric(const double* a, const double* x, int32_t n, double* out) {
  std::fill(out, out + n, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const double* row = a + static_cast<int64_t>(i) * (i + 1) / 2;
    // Each stored off-diagonal element serves two places, the diagonal one: a = {2, 1, 3} and x =
    // {1, 1} give {3, 4}.
    for (int32_t j = 0; j < i; ++j) {
      out[i] += row[j] * x[j];
      out[j] += row[j] * x[i];
    }
    out[i] += row[i] * x[i];
  }
}
