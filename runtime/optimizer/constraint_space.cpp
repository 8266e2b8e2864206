/*
 * Solves A x = b once, in the constructor, and from then on only converts between x and the
 * coordinates y. One singular value decomposition yields the rank, the feasible origin_ and the
 * null-space columns of basis_. Then point maps y to x, reduce_gradient and reduce_hessian bring
 * derivatives down to y, and expand_matrix takes a matrix in y back up to x. With constraints,
 * outcome() has to be kReady before these maps are used, since the failing exits leave basis_
 * empty while m_ is still n.
 */
#include "optimizer/constraint_space.h"

#include <algorithm>
#include <cmath>

#include "optimizer/lapack_routines.h"
#include "packed_index.h"

namespace rt::optimizer {
namespace {

// A singular value at most this fraction of the largest counts as zero: the
// row it stands for depends on the others.
constexpr double kRankTolerance = 1e-10;
// A residual |A x0 - b| above this, relative to the size of the terms, means
// the rows contradict each other.
constexpr double kConsistencyTolerance = 1e-8;

}  // namespace

ConstraintSpace::ConstraintSpace(int32_t n, const double* start)
    : n_(n), m_(n), identity_(true), origin_(static_cast<size_t>(n), 0.0), start_(start, start + n) {}

ConstraintSpace::ConstraintSpace(int32_t n, int32_t r, const double* rows, const double* rhs, const double* start)
    : n_(n), m_(n), identity_(false), origin_(start, start + n), start_() {
  // A by columns for LAPACK, and the residual b - A s of the start s.
  std::vector<double> a(static_cast<size_t>(r) * n);
  std::vector<double> residual(static_cast<size_t>(r));
  double scale = 0.0;
  for (int32_t i = 0; i < r; ++i) {
    double sum = rhs[i];
    scale = std::max(scale, std::fabs(rhs[i]));
    for (int32_t j = 0; j < n; ++j) {
      const double aij = rows[static_cast<size_t>(i) * n + j];
      a[static_cast<size_t>(j) * r + i] = aij;
      sum -= aij * start[j];
      scale = std::max(scale, std::fabs(aij * start[j]));
    }
    residual[i] = sum;
  }
  // dgesvd overwrites its input, and the consistency check below still needs A, so the
  // decomposition works on a copy.
  std::vector<double> copy = a;
  const int rows_count = r, columns = n, min_rn = std::min(r, n);
  // U needs only min(r, n) columns, but V' is taken in full, n x n, because its rows from the rank
  // on span the null space.
  std::vector<double> s(static_cast<size_t>(min_rn)), u(static_cast<size_t>(r) * min_rn),
      vt(static_cast<size_t>(n) * n);
  int info = 0;
  DgesvdRoutine* const svd = min_rn > 0 ? lapack_dgesvd() : nullptr;
  if (min_rn > 0 && svd == nullptr) info = -1;
  if (svd != nullptr) {
    // A workspace length of -1 makes LAPACK return the best length in optimal without decomposing
    // anything.
    int query = -1;
    double optimal = 0.0;
    svd("S", "A", &rows_count, &columns, copy.data(), &rows_count, s.data(), u.data(), &rows_count, vt.data(),
            &columns, &optimal, &query, &info, 1, 1);
    const int lwork = std::max(1, static_cast<int>(optimal));
    std::vector<double> work(static_cast<size_t>(lwork));
    if (info == 0)
      svd("S", "A", &rows_count, &columns, copy.data(), &rows_count, s.data(), u.data(), &rows_count,
              vt.data(), &columns, work.data(), &lwork, &info, 1, 1);
  }
  if (info != 0) {
    outcome_ = ConstraintOutcome::kFailed;
    return;
  }
  // Singular values come in descending order, so the count can stop at the first small one.
  int32_t rank = 0;
  while (rank < min_rn && s[rank] > kRankTolerance * s[0]) ++rank;
  // x0 = s + V_k S_k^-1 U_k' (b - A s): the feasible point nearest the start.
  for (int32_t k = 0; k < rank; ++k) {
    // For the row x1 + x2 = 2 and the start (0, 0), the residual is 2 and the singular value
    // sqrt(2), so c is sqrt(2) in size and origin_ moves to (1, 1).
    double c = 0.0;
    for (int32_t i = 0; i < r; ++i) c += u[static_cast<size_t>(k) * r + i] * residual[i];
    c /= s[k];
    for (int32_t j = 0; j < n; ++j) origin_[j] += c * vt[k + static_cast<size_t>(j) * n];
  }
  // The step above is a least-squares one and gives a point even for contradictory rows: x1 = 1
  // with x1 = 2 from a start of 0 gives 1.5, whose residuals of 0.5 far exceed the limit of 2e-8.
  for (int32_t i = 0; i < r; ++i) {
    double sum = -rhs[i];
    for (int32_t j = 0; j < n; ++j) sum += a[static_cast<size_t>(j) * r + i] * origin_[j];
    if (std::fabs(sum) > kConsistencyTolerance * std::max(1.0, scale)) {
      outcome_ = ConstraintOutcome::kInconsistent;
      return;
    }
  }
  m_ = n - rank;
  basis_.resize(static_cast<size_t>(n) * m_);
  for (int32_t c = 0; c < m_; ++c)
    for (int32_t j = 0; j < n; ++j)
      basis_[static_cast<size_t>(c) * n + j] = vt[(rank + c) + static_cast<size_t>(j) * n];
  // y = 0 maps to origin_ itself, so a run begins at the feasible point.
  start_.assign(static_cast<size_t>(m_), 0.0);
}

void ConstraintSpace::point(const double* y, double* x) const {
  if (identity_) {
    std::copy(y, y + n_, x);
    return;
  }
  // x must not overlap y, because y is read again after each x[i] is written.
  for (int32_t i = 0; i < n_; ++i) {
    double sum = origin_[i];
    for (int32_t c = 0; c < m_; ++c) sum += basis(i, c) * y[c];
    x[i] = sum;
  }
}

void ConstraintSpace::reduce_gradient(const double* gx, double* gy) const {
  if (identity_) {
    std::copy(gx, gx + n_, gy);
    return;
  }
  for (int32_t c = 0; c < m_; ++c) {
    double sum = 0.0;
    for (int32_t i = 0; i < n_; ++i) sum += basis(i, c) * gx[i];
    gy[c] = sum;
  }
}

void ConstraintSpace::reduce_hessian(const double* hx, double* hy) const {
  if (identity_) {
    std::copy(hx, hx + packed_triangle_count(n_), hy);
    return;
  }
  // W = H Z (n x m by columns), then Z' W.
  std::vector<double> w(static_cast<size_t>(n_) * m_);
  for (int32_t c = 0; c < m_; ++c)
    for (int32_t i = 0; i < n_; ++i) {
      double sum = 0.0;
      for (int32_t j = 0; j < n_; ++j) sum += hx[packed_symmetric_index(i, j)] * basis(j, c);
      w[static_cast<size_t>(c) * n_ + i] = sum;
    }
  for (int32_t a = 0; a < m_; ++a)
    for (int32_t b = 0; b <= a; ++b) {
      double sum = 0.0;
      for (int32_t i = 0; i < n_; ++i) sum += basis(i, a) * w[static_cast<size_t>(b) * n_ + i];
      hy[packed_index(a, b)] = sum;
    }
}

// When the constraints fix x entirely, m_ is 0, the inner sums are empty and cx becomes all zeros.
void ConstraintSpace::expand_matrix(const double* cy, double* cx) const {
  if (identity_) {
    std::copy(cy, cy + packed_triangle_count(n_), cx);
    return;
  }
  // W = Z C_y (n x m by rows), then W Z'.
  std::vector<double> w(static_cast<size_t>(n_) * m_);
  for (int32_t i = 0; i < n_; ++i)
    for (int32_t b = 0; b < m_; ++b) {
      double sum = 0.0;
      for (int32_t a = 0; a < m_; ++a) sum += basis(i, a) * cy[packed_symmetric_index(a, b)];
      w[static_cast<size_t>(i) * m_ + b] = sum;
    }
  for (int32_t i = 0; i < n_; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (int32_t b = 0; b < m_; ++b) sum += w[static_cast<size_t>(i) * m_ + b] * basis(j, b);
      cx[packed_index(i, j)] = sum;
    }
}

}  // namespace rt::optimizer
