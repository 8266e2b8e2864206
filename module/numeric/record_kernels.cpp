// A missing value is taken out of the arithmetic (replaced by 0, its results
// not kept) instead of being branched around, so that each loop is a run of
// selects that vectorises; the results are those of the branching loops,
// bit for bit. This file is compiled with comparisons taken as non-trapping
// (CMakeLists.txt), which is what lets the compiler turn them into selects:
// a vector comparison may then look at a missing value whose result it
// discards, and set the sticky invalid-operation flag. Only the watched
// BLAS calls read that flag, and they clear it when they start.
#include "numeric/record_kernels.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>

#include "missing_values.h"
#include "vector_clones.h"

TOLMA_WIDE_VECTOR_CLONES
void widen_ranges(const double* __restrict x, int32_t n, double* __restrict minimum, double* __restrict maximum) {
  for (int32_t i = 0; i < n; ++i) {
    const bool present = !is_missing(x[i]);
    const double v = present ? x[i] : 0.0;
    minimum[i] = present & (v < minimum[i]) ? v : minimum[i];
    maximum[i] = present & (v > maximum[i]) ? v : maximum[i];
  }
}

TOLMA_WIDE_VECTOR_CLONES
void add_column_statistics(const double* __restrict x, int32_t n, double w, double* __restrict sums,
                           double* __restrict squares, double* __restrict largest, double* __restrict smallest,
                           double* __restrict largest_absolute) {
  for (int32_t i = 0; i < n; ++i) {
    const bool present = !is_missing(x[i]);
    const double v = present ? x[i] : 0.0;
    const double wv = w * v;
    const double a = std::fabs(v);
    sums[i] = present ? sums[i] + wv : sums[i];
    squares[i] = present ? squares[i] + wv * v : squares[i];
    largest[i] = present & (v > largest[i]) ? v : largest[i];
    smallest[i] = present & (v < smallest[i]) ? v : smallest[i];
    largest_absolute[i] = present & (largest_absolute[i] < a) ? a : largest_absolute[i];
  }
}

namespace {

// Four columns of one record, or of one statistic, in one vector register,
// and the bits of each lane.
using ColumnVector = double __attribute__((vector_size(32)));
using ColumnBits = int64_t __attribute__((vector_size(32)));
constexpr int32_t kColumnBlock = 4;

// widen_ranges_when_present for fewer values than a vector holds.
bool widen_short_ranges_when_present(const double* __restrict x, int32_t n, double* __restrict minimum,
                                     double* __restrict maximum) {
  for (int32_t i = 0; i < n; ++i)
    if (is_missing(x[i])) return false;
  for (int32_t i = 0; i < n; ++i) {
    minimum[i] = x[i] < minimum[i] ? x[i] : minimum[i];
    maximum[i] = x[i] > maximum[i] ? x[i] : maximum[i];
  }
  return true;
}

// Four columns' statistics over the records, each lane what
// add_column_statistics does for its column: a lane whose value is missing
// keeps its statistics.
inline void add_column_vector(const double* __restrict x, int64_t stride, const double* __restrict w,
                              int32_t count, int32_t first, double* __restrict sums, double* __restrict squares,
                              double* __restrict largest, double* __restrict smallest,
                              double* __restrict largest_absolute) {
  const ColumnBits exponent = ColumnBits{} + static_cast<int64_t>(kMissingExponent);
  const ColumnBits magnitude = ColumnBits{} + static_cast<int64_t>(~(uint64_t{1} << 63));
  ColumnVector s, q, hi, lo, ab;
  std::memcpy(&s, sums + first, sizeof s);
  std::memcpy(&q, squares + first, sizeof q);
  std::memcpy(&hi, largest + first, sizeof hi);
  std::memcpy(&lo, smallest + first, sizeof lo);
  std::memcpy(&ab, largest_absolute + first, sizeof ab);
  for (int32_t r = 0; r < count; ++r) {
    ColumnVector x_r;
    std::memcpy(&x_r, x + r * stride + first, sizeof x_r);
    const ColumnBits present = (__builtin_bit_cast(ColumnBits, x_r) & exponent) != exponent;
    const ColumnVector v = present ? x_r : ColumnVector{};
    const ColumnVector wv = w[r] * v;
    const ColumnVector a = __builtin_bit_cast(ColumnVector, __builtin_bit_cast(ColumnBits, v) & magnitude);
    s = present ? s + wv : s;
    q = present ? q + wv * v : q;
    hi = (present & (v > hi)) ? v : hi;
    lo = (present & (v < lo)) ? v : lo;
    ab = (present & (ab < a)) ? a : ab;
  }
  std::memcpy(sums + first, &s, sizeof s);
  std::memcpy(squares + first, &q, sizeof q);
  std::memcpy(largest + first, &hi, sizeof hi);
  std::memcpy(smallest + first, &lo, sizeof lo);
  std::memcpy(largest_absolute + first, &ab, sizeof ab);
}

}  // namespace

TOLMA_WIDE_VECTOR_CLONES
bool widen_ranges_when_present(const double* __restrict x, int32_t n, double* __restrict minimum,
                               double* __restrict maximum) {
  if (n < kColumnBlock) return widen_short_ranges_when_present(x, n, minimum, maximum);
  // Four values at a time, all tested before any is taken in. When n is not
  // a multiple of four, a last vector ends at the last value, overlapping
  // the one before it: a value taken into a range twice leaves it as once.
  const int32_t tail = n % kColumnBlock != 0 ? n - kColumnBlock : -1;
  const ColumnBits exponent = ColumnBits{} + static_cast<int64_t>(kMissingExponent);
  ColumnBits missing{};
  const auto test = [&](int32_t first) {
    ColumnBits bits;
    std::memcpy(&bits, x + first, sizeof bits);
    missing |= (bits & exponent) == exponent;
  };
  const auto take_in = [&](int32_t first) {
    ColumnVector v, lo, hi;
    std::memcpy(&v, x + first, sizeof v);
    std::memcpy(&lo, minimum + first, sizeof lo);
    std::memcpy(&hi, maximum + first, sizeof hi);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    std::memcpy(minimum + first, &lo, sizeof lo);
    std::memcpy(maximum + first, &hi, sizeof hi);
  };
  const int32_t whole = n - n % kColumnBlock;
#pragma GCC unroll 4
  for (int32_t first = 0; first < whole; first += kColumnBlock) test(first);
  if (tail >= 0) test(tail);
  // The lanes folded into one: two halves, then two lanes.
  missing |= __builtin_shufflevector(missing, missing, 2, 3, 0, 1);
  missing |= __builtin_shufflevector(missing, missing, 1, 0, 3, 2);
  if (missing[0] != 0) return false;
#pragma GCC unroll 4
  for (int32_t first = 0; first < whole; first += kColumnBlock) take_in(first);
  if (tail >= 0) take_in(tail);
  return true;
}

TOLMA_WIDE_VECTOR_CLONES
void add_records_column_statistics(const double* __restrict x, int64_t stride, const double* __restrict w,
                                   int32_t count, int32_t n, double* __restrict sums, double* __restrict squares,
                                   double* __restrict largest, double* __restrict smallest,
                                   double* __restrict largest_absolute) {
  int32_t first = 0;
  for (; first + kColumnBlock <= n; first += kColumnBlock)
    add_column_vector(x, stride, w, count, first, sums, squares, largest, smallest, largest_absolute);
  if (first == n) return;
  // The columns past the last whole vector, one record after another.
  for (int32_t r = 0; r < count; ++r)
    add_column_statistics(x + r * stride + first, n - first, w[r], sums + first, squares + first, largest + first,
                          smallest + first, largest_absolute + first);
}

TOLMA_WIDE_VECTOR_CLONES
void centre_values(const double* x, const double* means, int32_t n, double* out) {
  for (int32_t i = 0; i < n; ++i) {
    const double value = x[i];
    const bool present = !is_missing(value);
    const double centred = (present ? value : 0.0) - means[i];
    out[i] = present ? centred : value;
  }
}
