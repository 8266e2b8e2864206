// Elementwise kernels over contiguous arrays of doubles and the rank-one
// update of a packed symmetric matrix (lower triangle by rows, element (i, j)
// with i >= j at j + i(i+1)/2).
//
// Counts of zero or less mean an empty vector (dot_product requires a
// non-negative count). In-place updates of three or more elements go to the
// BLAS DAXPY with the sticky floating-point flags watched: the first of
// overflow, division by zero and invalid operation it raised is reported.
#pragma once

#include <cstdint>

// out = y + a x. In place (out == y) a zero multiplier does nothing; out != y
// with a zero multiplier copies y without reading x.
void scaled_add(double* out, const double* y, const double* x, int32_t n, double a);
// y += a x; nothing when a is zero.
void fp_safe_axpy(double* y, const double* x, int32_t n, double a);
// y[i] += a x[i incx].
void fp_safe_axpy_strided_x(double* y, const double* x, int32_t incx, int32_t n, double a);
// y[i incy] += a x[i].
void fp_safe_axpy_strided_y(double* y, int32_t incy, const double* x, int32_t n, double a);
// out = a + b.
void vector_add(double* out, const double* a, const double* b, int32_t n);
// out = p + a q; a zero multiplier copies p without reading q.
void add_multiple(double* out, const double* p, const double* q, int32_t n, double a);
// out = a x (in place when out == x).
void scale_vector(double* out, const double* x, int32_t n, double a);
// Sum of x[i] y[i], adding the products pair by pair into one running sum:
// s += (x0 y0 + x1 y1), s += (x2 y2 + x3 y3), ..., then the odd last product.
// Inline: the short products of the ASSESS paths, one per grid value and
// draw, cost more in calls than in arithmetic.
inline double dot_product(const double* x, const double* y, int64_t n) {
  double s = 0.0;
  int64_t k = 0;
  for (; k + 1 < n; k += 2) s = s + (x[k] * y[k] + x[k + 1] * y[k + 1]);
  if (k < n) s = s + x[k] * y[k];
  return s;
}
// Sum over j < n of A(k, j) x[j], `row` pointing at the first element of
// row k of the packed matrix; k >= n is read as k = n - 1.
double packed_row_dot(const double* row, int64_t k, const double* x, int64_t n);
// The largest |x[i]|, chosen by IDAMAX; 0 for an empty vector.
double max_abs_element(const double* x, int32_t n);
// The largest element; the missing value of kind 0xD1 for an empty vector.
double vector_max(const double* x, int32_t n);
// The sum of the elements, in sixteen partial sums; 0 for an empty vector.
double vector_sum(const double* x, int32_t n);
// A += c x x'. Returns 0 and leaves A unchanged when c is zero or missing or
// any x[i] is missing (top 16 bits all ones), else 1.
int32_t packed_rank1_update(const double* x, int32_t n, double c, double* a);

// True when some x[i] has the missing pattern (top 16 bits all ones): the
// rows packed_rank1_update refuses.
bool has_missing_pattern(const double* x, int32_t n);

// fp_safe_axpy and packed_rank1_update with the same arithmetic (the same
// BLAS calls), each update checked by a PassUpdateCheck
// (host/fp_exception_report.h) instead of a watch of its own: for a pass
// that holds one watch over all its work and makes many short updates.
// Their conditions are reported update by update as the watched kernels
// report them.
void pass_checked_axpy(double* y, const double* x, int32_t n, double a);
int32_t pass_checked_rank1_update(const double* x, int32_t n, double c, double* a);

// Kernels without a flag watch of their own, for a pass that holds one
// MaskedBlasCall over all its work: a watch costs more than a short update,
// and the hot loops make one per record. Each element is computed as the
// watched kernels compute it (a product, then a sum). The array updated
// overlaps none of the arrays read.
//
// y += a x.
void add_scaled_unwatched(double* y, const double* x, int32_t n, double a);
// A += c x x' (packed), skipping the rows whose x[i] is zero; no missing test.
void add_rank1_unwatched(const double* x, int32_t n, double c, double* a);
// The rows a rank-one batch holds at most.
inline constexpr int32_t kRankOneBatchRows = 8;
// The m rows (1 <= m <= kRankOneBatchRows) of a batch are rows[0] ..
// rows[m-1], with multipliers c[0] .. c[m-1]. Every element takes the
// rows' terms in row order, each computed as the one-row kernel computes
// it, so that a batch gives the same bits as m calls of the one-row kernel.
//
// y += c_0 x_0 + ... + c_{m-1} x_{m-1}, as m calls of add_scaled_unwatched.
void add_scaled_batch_unwatched(double* y, const double* const* rows, const double* c, int32_t m, int32_t n);
// A += c_0 x_0 x_0' + ... + c_{m-1} x_{m-1} x_{m-1}' (packed), as m calls of
// add_rank1_unwatched (skipping where they skip), the matrix swept once.
void add_rank1_batch_unwatched(const double* const* rows, const double* c, int32_t m, int32_t n, double* a);
// A += c (x y' + y x') (packed).
void add_rank2_unwatched(const double* x, const double* y, int32_t n, double c, double* a);
