// The inverses of the frailty fit's matrices through the dense engine: the
// Cholesky factor with singular pivots marked (a pivot at most 1.1e-12 of
// its diagonal element), the inverse from it, rows and columns of marked
// pivots set to zero.
#include <algorithm>
#include <cmath>

#include "extmodels/frailty_fit.h"
#include "numeric/dense_engine.h"

namespace {

// A pivot at most this fraction of its diagonal element is singular: the
// precision of a double, so that only pivots lost to rounding are marked.
constexpr double kPivotFraction = 1.110223024625157e-12;

}  // namespace

namespace {

// Factors a in place and sets marks[i] to '0' for a singular pivot and '1' for a kept one. The
// block size stays in work->factor_block, because the later steps on the same factor must be given
// the same one.
int32_t factor_marking_below(int32_t r, int32_t ld, double fraction, double* a, double* tolerances, char* marks,
                             FrailtyWork* work) {
  // Taken before the factorization, which writes the pivots over the diagonal.
  for (int32_t i = 0; i < r; ++i) tolerances[i] = fraction * a[i + static_cast<int64_t>(i) * ld];
  work->factor_block = cholesky_block_size(r, kDenseFull, work->engine);
  if (const int32_t status = cholesky_threaded(r, kDenseFull, work->factor_block, ld, a, tolerances, work->engine);
      status != kDenseSuccess)
    return status;
  for (int32_t i = 0; i < r; ++i) {
    const double d = a[i + static_cast<int64_t>(i) * ld];
    // A negative pivot counts as singular only beyond its tolerance: with a diagonal element of 4
    // the default fraction gives about 4.4e-12, so -1e-6 is marked '0' and -1e-13 keeps '1'.
    marks[i] = d == kDenseSingularMarker || (d < 0 && std::fabs(d) > tolerances[i]) ? '0' : '1';
  }
  return kDenseSuccess;
}

}  // namespace

int32_t factor_hessian_mark_singular(int32_t r, int32_t ld, double* a, double* tolerances, char* marks,
                                     FrailtyWork* work) {
  return factor_marking_below(r, ld, kPivotFraction, a, tolerances, marks, work);
}

int32_t invert_packed_by_engine(int32_t r, const double* packed, double* inverse, double* log_determinant,
                                FrailtyWork* work) {
  return invert_packed_marking_below(r, packed, kPivotFraction, inverse, log_determinant, work);
}

// Needs r + r * r doubles in work->work, the tolerances first and the full matrix after them, and
// r marks. The packed input is only read; on a failed status the inverse is not written.
int32_t invert_packed_marking_below(int32_t r, const double* packed, double fraction, double* inverse,
                                    double* log_determinant, FrailtyWork* work) {
  // An empty matrix has determinant 1, hence the logarithm 0; the inverse is left untouched.
  if (r == 0) {
    if (log_determinant != nullptr) *log_determinant = 0.0;
    return kDenseSuccess;
  }
  double* tolerances = work->work;
  double* a = work->work + r;
  char* marks = work->singular_marks;
  unpack_symmetric(r, 0, r, packed, a);
  if (const int32_t status = factor_marking_below(r, r, fraction, a, tolerances, marks, work); status != kDenseSuccess)
    return status;
  // The determinant has to be read here, while a still holds the factor; the next step overwrites
  // it with the factor's inverse.
  if (log_determinant != nullptr) {
    const int32_t status =
        factor_log_determinant(r, kDenseFull, work->factor_block, r, 0, a, nullptr, nullptr, log_determinant);
    if (status != kDenseSuccess) return status;
  }
  if (const int32_t status = invert_triangular_threaded(r, kDenseFull, work->factor_block, r, a, work->engine);
      status != kDenseSuccess)
    return status;
  if (const int32_t status = triangular_crossproduct_threaded(r, kDenseFull, work->factor_block, r, a, work->engine);
      status != kDenseSuccess)
    return status;
  // Only the lower triangle is cleared, in column-major order. With r = 3 and k = 1 the elements
  // are a[1], a[4] and a[5], that is (1,0), (1,1) and (2,1).
  for (int32_t k = 0; k < r; ++k) {
    if (marks[k] != '0') continue;
    for (int32_t i = 0; i < r; ++i) a[std::max(i, k) + static_cast<int64_t>(std::min(i, k)) * r] = 0.0;
  }
  pack_symmetric(r, 0, r, a, inverse);
  return kDenseSuccess;
}

// Works on unpacked copies in three n x n squares of work->work: scratch, the inverse Hessian and
// the information. The product replaces the information's copy in b and is packed from there.
int32_t sandwich_by_engine(RandomEffectSpec* spec, FrailtyWork* work) {
  const int32_t n = spec->param_total;
  const int64_t square = static_cast<int64_t>(n) * n;
  double* scratch = work->work;
  double* v = work->work + square;
  double* b = work->work + 2 * square;
  unpack_symmetric(n, 0, n, spec->inverse_hessian, v);
  unpack_symmetric(n, 0, n, spec->information, b);
  // Zero means not chosen yet; the size found at the first call is kept in work for the later
  // ones.
  if (work->sandwich_block == 0) work->sandwich_block = sandwich_block_size(n, kDenseFull, work->engine);
  const int32_t status = sandwich_product_threaded(n, kDenseFull, work->sandwich_block, v, n, b, n, scratch, work->engine);
  if (status != kDenseSuccess) return status;
  pack_symmetric(n, 0, n, b, spec->sandwich);
  return kDenseSuccess;
}

