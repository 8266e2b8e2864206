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
bool widen_short_ranges_when_present(const double* __restrict x, int32_t n, const double* __restrict from_minimum,
                                     const double* __restrict from_maximum, double* __restrict to_minimum,
                                     double* __restrict to_maximum) {
  for (int32_t i = 0; i < n; ++i)
    if (is_missing(x[i])) return false;
  for (int32_t i = 0; i < n; ++i) {
    to_minimum[i] = x[i] < from_minimum[i] ? x[i] : from_minimum[i];
    to_maximum[i] = x[i] > from_maximum[i] ? x[i] : from_maximum[i];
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
bool widen_ranges_when_present(const double* __restrict x, int32_t n, const double* __restrict from_minimum,
                               const double* __restrict from_maximum, double* __restrict to_minimum,
                               double* __restrict to_maximum) {
  if (n < kColumnBlock) return widen_short_ranges_when_present(x, n, from_minimum, from_maximum, to_minimum, to_maximum);
  // Four values at a time, tested and taken in in one scan: the ranges go
  // to the other arrays, so that nothing needs undoing when a value is
  // missing. When n is not a multiple of four, a last vector ends at the
  // last value and overlaps the one before it; its lanes are worked out
  // again from the same values and give the same results. A value is
  // missing when its exponent bits are all ones, that is when it is an
  // infinity or not a number: then, and only then, v - v is not a number,
  // and so is the sum of those differences.
  ColumnVector differences{};
  const auto take_in = [&](int32_t first) {
    ColumnVector v, lo, hi;
    std::memcpy(&v, x + first, sizeof v);
    std::memcpy(&lo, from_minimum + first, sizeof lo);
    std::memcpy(&hi, from_maximum + first, sizeof hi);
    differences += v - v;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    std::memcpy(to_minimum + first, &lo, sizeof lo);
    std::memcpy(to_maximum + first, &hi, sizeof hi);
  };
  const int32_t whole = n - n % kColumnBlock;
#pragma GCC unroll 4
  for (int32_t first = 0; first < whole; first += kColumnBlock) take_in(first);
  if (whole < n) take_in(n - kColumnBlock);
  // The lanes summed into one: two halves, then two lanes.
  differences += __builtin_shufflevector(differences, differences, 2, 3, 0, 1);
  differences += __builtin_shufflevector(differences, differences, 1, 0, 3, 2);
  return differences[0] == 0;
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
