// Modified Gram-Schmidt with a relative dependence threshold, and small
// kernels.
#include "numeric/column_orthonormalisation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

// The square of this length is about 2.2e-308, the smallest normal double; a column no longer than
// this is treated as zero.
constexpr double kSmallestSignificant = 1.491668147e-154;
constexpr double kDependenceThreshold = 1.110223024625157e-13;


// A stretch of products summed into two alternating partial sums, the
// second added at the end.
template <class Product>
double alternating_sum(int64_t count, Product product) {
  // The additions run in a fixed order that decides the rounding: five products give ((p0 + p2) +
  // (p1 + p3)) + p4.
  double even = 0.0, odd = 0.0;
  int64_t j = 0;
  for (; j + 1 < count; j += 2) {
    even += product(j);
    odd += product(j + 1);
  }
  double s = even + odd;
  if (j < count) s += product(j);
  return s;
}

}  // namespace

double strided_max_abs(const double* x, int32_t stride, int32_t count) {
  double m = 0.0;
  // fmax returns the other operand when one is a NaN, so NaN elements are passed over here.
  for (int32_t i = 0; i < count; ++i) m = std::fmax(m, std::fabs(x[static_cast<int64_t>(i) * stride]));
  return m;
}

double scaled_euclidean_norm(int32_t count, int32_t stride, const double* x) {
  if (count < 1) return 0.0;
  const double c = stride == 1 ? max_abs_element(x, count) : strided_max_abs(x, stride, count);
  // An all-zero vector leaves here, before the division by c.
  if (c == 0) return 0.0;
  const double delta = c > 1 ? std::sqrt(c) : c;
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double v = x[static_cast<int64_t>(i) * stride];
    // Terms whose squares lie below the rounding of the sum are dropped, so
    // no square underflows.
    if (delta + std::fabs(v) == delta) continue;
    const double g = v / c;
    // Needed besides the test above when c is large: with c = 1e300 and v = 1e140, v passes that
    // test, but g = 1e-160 has a subnormal square.
    if (1 + g != 1) sum += g * g;
  }
  return c * std::sqrt(sum);
}

double strided_dot(const double* x, int64_t stride, const double* y, uint64_t count) {
  double s = 0.0;
  for (uint64_t i = 0; i < count; ++i) s += x[static_cast<int64_t>(i) * stride] * y[i];
  return s;
}

void add_scalar(double* out, const double* x, int32_t count, double c) {
  for (int32_t i = 0; i < count; ++i) out[i] = x[i] + c;
}

// Both orders of a pair reach the same element: (2, 5) and (5, 2) give 2 + 5 * 6 / 2 = 17. The
// 64-bit operands keep the product from overflowing.
int64_t packed_index(int32_t i, int32_t j) {
  const uint64_t lo = static_cast<uint64_t>(std::min(i, j));
  const uint64_t hi = static_cast<uint64_t>(std::max(i, j));
  return static_cast<int64_t>(lo + hi * (hi + 1) / 2);
}

double packed_rows_dot(const double* row_a, int32_t a, const double* row_b, int32_t b, int32_t c) {
  if (c <= 0) return 0.0;
  const double* lo_row = row_a;
  const double* hi_row = row_b;
  int64_t lo = a, hi = b;
  // The row pointers are swapped along with their indices, so the three ranges below need only the
  // case lo <= hi.
  if (lo > hi) {
    std::swap(lo, hi);
    std::swap(lo_row, hi_row);
  }
  const int64_t n = c;
  // Columns 0..lo: both rows contiguous.
  double s = alternating_sum(std::min(lo + 1, n), [&](int64_t j) { return lo_row[j] * hi_row[j]; });
  // Columns lo < j <= hi: row hi contiguous, row lo down its column.
  const int64_t middle_end = std::min(hi + 1, n);
  if (middle_end > lo + 1)
    s += alternating_sum(middle_end - lo - 1, [&](int64_t t) {
      const int64_t j = lo + 1 + t;
      // The offset is relative to the start of row lo, hence the subtraction: for lo = 1 and j = 3
      // it is 6 + 1 - 1 = 6. This reads past row lo, so the pointer must lie in the whole packed
      // matrix, not in a copy of the row.
      return lo_row[packed_triangle_count(j) + lo - packed_triangle_count(lo)] * hi_row[j];
    });
  // Columns j > hi: both down their columns.
  if (n > hi + 1)
    s += alternating_sum(n - hi - 1, [&](int64_t t) {
      const int64_t j = hi + 1 + t;
      return lo_row[packed_triangle_count(j) + lo - packed_triangle_count(lo)] *
             hi_row[packed_triangle_count(j) + hi - packed_triangle_count(hi)];
    });
  return s;
}

int32_t normalize_columns(int32_t m, int32_t n, const double* x, double* q, double* r) {
  const int64_t rows = m;
  for (int64_t i = 0; i < packed_triangle_count(n); ++i) r[i] = 0.0;
  // Scaling pass: every column to unit length.
  for (int32_t i = 0; i < n; ++i) {
    const double d = scaled_euclidean_norm(m, n, x + i);
    for (int64_t row = 0; row < rows; ++row)
      q[row * n + i] = d > kSmallestSignificant ? x[row * n + i] / d : 0.0;
    if (d > kSmallestSignificant) r[packed_triangle_count(i) + i] = d;
  }
  int32_t dependent = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double b = scaled_euclidean_norm(m, n, q + i);
    if (b > kDependenceThreshold) {
      // The diagonal becomes scaling length times remaining length. Columns (3, 4) and (5, 0) both
      // scale by 5; the second then has s = 0.6, so R(1, 0) = 3, and b = 0.8, so R(1, 1) = 4.
      r[packed_triangle_count(i) + i] *= b;
      for (int64_t row = 0; row < rows; ++row) q[row * n + i] /= b;
      for (int32_t j = i + 1; j < n; ++j) {
        double s = 0.0;
        for (int64_t row = 0; row < rows; ++row) s += q[row * n + i] * q[row * n + j];
        // R(j, j) still holds column j's scaling-pass length.
        r[packed_triangle_count(j) + i] = s * r[packed_triangle_count(j) + j];
        // Subtracted at once, so the next dot product with column j sees what is left of it, not
        // the original column.
        for (int64_t row = 0; row < rows; ++row) q[row * n + j] -= s * q[row * n + i];
      }
    } else {
      // The diagonal may still hold the scaling length and must be cleared. Columns zeroed in the
      // scaling pass also arrive here, with b = 0, and are counted once.
      for (int32_t j = i; j < n; ++j) r[packed_triangle_count(j) + i] = 0.0;
      for (int64_t row = 0; row < rows; ++row) q[row * n + i] = 0.0;
      ++dependent;
    }
  }
  return dependent;
}
