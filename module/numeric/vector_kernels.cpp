// Vector kernels and the masked DAXPY calls.
//
// Short updates (one or two elements) are computed inline: they are the
// commonest and a BLAS call with the flag handling costs more than the work.
#include "numeric/vector_kernels.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host/fp_exception_report.h"
#include "numeric/blas_library.h"
#include "uncomputable_value.h"
#include "vector_clones.h"

namespace {

// Longest stretch handed to one DAXPY call. The threaded BLAS shares longer
// vectors among its own threads, whose floating-point flags this thread
// would not see; stretches of this length stay on the calling thread.
constexpr int32_t kDaxpyStretch = 8192;

void daxpy_in_stretches(int32_t n, double a, const double* x, int32_t incx, double* y, int32_t incy) {
  if (incx < 0 || incy < 0) {
    blas().daxpy(&n, &a, x, &incx, y, &incy);
    return;
  }
  for (int64_t done = 0; done < n; done += kDaxpyStretch) {
    const int32_t length = static_cast<int32_t>(n - done < kDaxpyStretch ? n - done : kDaxpyStretch);
    blas().daxpy(&length, &a, x + done * incx, &incx, y + done * incy, &incy);
  }
}

void masked_daxpy(int32_t n, double a, const double* x, int32_t incx, double* y, int32_t incy) {
  const MaskedBlasCall watch;
  daxpy_in_stretches(n, a, x, incx, y, incy);
}

bool has_missing_pattern(double v) { return (std::bit_cast<uint64_t>(v) >> 48) == 0xFFFF; }

// y += a x, the update of three or more elements under a `Watch` of its own.
template <typename Watch>
void checked_axpy(double* y, const double* x, int32_t n, double a) {
  if (n <= 0 || a == 0.0) return;
  if (n <= 2) {
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] * a + y[i];
    return;
  }
  const Watch watch;
  daxpy_in_stretches(n, a, x, 1, y, 1);
}

}  // namespace

void scaled_add(double* out, const double* y, const double* x, int32_t n, double a) {
  if (n <= 0) return;
  if (out == y) {
    fp_safe_axpy(out, x, n, a);
    return;
  }
  if (a == 0.0) {
    std::memmove(out, y, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = a * x[i] + y[i];
}

void fp_safe_axpy(double* y, const double* x, int32_t n, double a) { checked_axpy<MaskedBlasCall>(y, x, n, a); }

void pass_checked_axpy(double* y, const double* x, int32_t n, double a) {
  checked_axpy<PassUpdateCheck>(y, x, n, a);
}

void fp_safe_axpy_strided_x(double* y, const double* x, int32_t incx, int32_t n, double a) {
  if (n <= 0 || a == 0.0) return;
  if (n <= 2) {
    for (int32_t i = 0; i < n; ++i) y[i] = x[static_cast<int64_t>(i) * incx] * a + y[i];
    return;
  }
  masked_daxpy(n, a, x, incx, y, 1);
}

void fp_safe_axpy_strided_y(double* y, int32_t incy, const double* x, int32_t n, double a) {
  if (n <= 0 || a == 0.0) return;
  if (n <= 2) {
    for (int32_t i = 0; i < n; ++i) {
      double& target = y[static_cast<int64_t>(i) * incy];
      target = x[i] * a + target;
    }
    return;
  }
  masked_daxpy(n, a, x, 1, y, incy);
}

void vector_add(double* out, const double* a, const double* b, int32_t n) {
  if (n <= 0) return;
  if (out == a) {
    if (n <= 2) {
      for (int32_t i = 0; i < n; ++i) out[i] = b[i] * 1.0 + out[i];
      return;
    }
    masked_daxpy(n, 1.0, b, 1, out, 1);
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void add_multiple(double* out, const double* p, const double* q, int32_t n, double a) {
  if (n <= 0) return;
  if (a == 0.0) {
    std::memmove(out, p, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = p[i] + a * q[i];
}

void scale_vector(double* out, const double* x, int32_t n, double a) {
  for (int32_t i = 0; i < n; ++i) out[i] = a * x[i];
}

double packed_row_dot(const double* row, int64_t k, const double* x, int64_t n) {
  if (n <= 0) return 0.0;
  const int64_t m = k < n - 1 ? k : n - 1;
  // Elements (k, 0) .. (k, m) are contiguous in row k.
  double s = row[0] * x[0];
  int64_t j = 1;
  for (; j + 1 <= m; j += 2) s = s + (row[j] * x[j] + row[j + 1] * x[j + 1]);
  if (j <= m) s = s + row[j] * x[j];
  // Elements (j, k) for j > m lie down column k: (j, k) is j places after
  // (j - 1, k) in the packed array.
  const double* element = row + k;
  for (j = m + 1; j < n; ++j) {
    element += j;
    s = s + *element * x[j];
  }
  return s;
}

double max_abs_element(const double* x, int32_t n) {
  if (n <= 0) return 0.0;
  const int32_t one = 1;
  const int32_t index = blas().idamax(&n, x, &one);
  return std::fabs(x[index - 1]);
}

double vector_max(const double* x, int32_t n) {
  if (n < 1) return make_missing_value(kMissingKindUncomputable);
  double m = x[0];
  for (int32_t i = 1; i < n; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

double vector_sum(const double* x, int32_t n) {
  if (n < 1) return 0.0;
  double partial[16] = {};
  int32_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (int32_t j = 0; j < 16; ++j) partial[j] += x[i + j];
  double s = 0.0;
  for (double p : partial) s += p;
  for (; i < n; ++i) s += x[i];
  return s;
}

bool has_missing_pattern(const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (has_missing_pattern(x[i])) return true;
  return false;
}

namespace {

// A += c x x' under a `Watch` of its own, refused as packed_rank1_update
// refuses.
template <typename Watch>
int32_t checked_rank1_update(const double* x, int32_t n, double c, double* a) {
  if (c == 0.0 || has_missing_pattern(c) || ::has_missing_pattern(x, n)) return 0;
  const Watch watch;
  add_rank1_unwatched(x, n, c, a);
  return 1;
}

}  // namespace

int32_t packed_rank1_update(const double* x, int32_t n, double c, double* a) {
  return checked_rank1_update<MaskedBlasCall>(x, n, c, a);
}

int32_t pass_checked_rank1_update(const double* x, int32_t n, double c, double* a) {
  return checked_rank1_update<PassUpdateCheck>(x, n, c, a);
}

// The unwatched kernels are compiled twice (vector_clones.h). Their arrays
// do not overlap, which lets the compiler vectorise the short rows of a
// packed matrix without testing for overlap on every row.

TOLMA_WIDE_VECTOR_CLONES
void add_scaled_unwatched(double* __restrict y, const double* __restrict x, int32_t n, double a) {
  for (int32_t i = 0; i < n; ++i) y[i] = x[i] * a + y[i];
}

TOLMA_WIDE_VECTOR_CLONES
void add_rank1_unwatched(const double* __restrict x, int32_t n, double c, double* __restrict a) {
  double* row = a;
  for (int32_t i = 0; i < n; row += i + 1, ++i) {
    if (x[i] == 0.0) continue;
    const double t = c * x[i];
    for (int32_t j = 0; j <= i; ++j) row[j] = x[j] * t + row[j];
  }
}

TOLMA_WIDE_VECTOR_CLONES
void add_scaled_batch_unwatched(double* __restrict y, const double* const* rows, const double* __restrict c,
                                int32_t m, int32_t n) {
  if (m == kRankOneBatchRows) {
    for (int32_t j = 0; j < n; ++j) {
      double sum = y[j];
      for (int32_t r = 0; r < kRankOneBatchRows; ++r) sum = rows[r][j] * c[r] + sum;
      y[j] = sum;
    }
    return;
  }
  for (int32_t r = 0; r < m; ++r) add_scaled_unwatched(y, rows[r], n, c[r]);
}

namespace {

// Four doubles handled as one: each operation is the elementwise double
// operation, so a group of four elements takes the same bits as four
// elements computed one by one.
typedef double Quad __attribute__((vector_size(32)));

// Whether some row holds a zero among its first n elements (no early
// exit: the loop without one is vectorised).
inline bool has_zero(const double* const* rows, int32_t m, int32_t n) {
  uint64_t zeros = 0;
  for (int32_t r = 0; r < m; ++r) {
    const double* __restrict x = rows[r];
    for (int32_t i = 0; i < n; ++i) zeros |= static_cast<uint64_t>(x[i] == 0.0);
  }
  return zeros != 0;
}

// Elements j .. j+3 of a matrix row with the terms x_r t_r of a full
// batch's rows added in row order, from the values the row holds.
inline void full_batch_group(const double* const* x, const double* t, const double* row, int32_t j, Quad& out) {
  std::memcpy(&out, row + j, sizeof out);
  for (int32_t r = 0; r < kRankOneBatchRows; ++r) {
    Quad xr;
    std::memcpy(&xr, x[r] + j, sizeof xr);
    out = xr * t[r] + out;
  }
}

// Matrix row i (of length i + 1, at `row`) of a full batch whose rows have
// no zero among their first n elements, so that no row skips it: row r
// adds x_r[j] t_r with t_r = c_r x_r[i].
inline void add_full_batch_row(const double* const* x, const double* c, int32_t i, double* __restrict row) {
  double t[kRankOneBatchRows];
  for (int32_t r = 0; r < kRankOneBatchRows; ++r) t[r] = c[r] * x[r][i];
  const int32_t length = i + 1;
  if (length < 4) {
    for (int32_t j = 0; j < length; ++j) {
      double sum = row[j];
      for (int32_t r = 0; r < kRankOneBatchRows; ++r) sum = x[r][j] * t[r] + sum;
      row[j] = sum;
    }
    return;
  }
  // The row in groups of four, the last group ending at the row's end and
  // computed first: it may share elements with the group before it, which
  // come out the same from the same values, so it is stored after them.
  Quad last, group;
  full_batch_group(x, t, row, length - 4, last);
  for (int32_t j = 0; j < length - 4; j += 4) {
    full_batch_group(x, t, row, j, group);
    std::memcpy(row + j, &group, sizeof group);
  }
  std::memcpy(row + length - 4, &last, sizeof last);
}

}  // namespace

TOLMA_WIDE_VECTOR_CLONES
void add_rank1_batch_unwatched(const double* const* rows, const double* __restrict c, int32_t m, int32_t n,
                               double* __restrict a) {
  double* row = a;
  if (m == kRankOneBatchRows && !has_zero(rows, m, n)) {
    const double* x[kRankOneBatchRows];
    for (int32_t r = 0; r < kRankOneBatchRows; ++r) x[r] = rows[r];
    for (int32_t i = 0; i < n; row += i + 1, ++i) add_full_batch_row(x, c, i, row);
    return;
  }
  // A short batch, or rows that skip some matrix rows: the rows one after
  // another, each element still taking them in row order.
  for (int32_t i = 0; i < n; row += i + 1, ++i)
    for (int32_t r = 0; r < m; ++r) {
      const double* x = rows[r];
      if (x[i] == 0.0) continue;
      const double t = c[r] * x[i];
      for (int32_t j = 0; j <= i; ++j) row[j] = x[j] * t + row[j];
    }
}

TOLMA_WIDE_VECTOR_CLONES
void add_rank2_unwatched(const double* __restrict x, const double* __restrict y, int32_t n, double c,
                         double* __restrict a) {
  double* row = a;
  for (int32_t i = 0; i < n; row += i + 1, ++i) {
    const double s = c * x[i];
    const double t = c * y[i];
    for (int32_t j = 0; j <= i; ++j) row[j] = (y[j] * s + x[j] * t) + row[j];
  }
}
