// Symmetric eigenproblem on a packed matrix, on LAPACK's reduce-solve-
// back-transform path:
//   dsptrd  Householder reduction A = Q T Q' (the reflectors stay in A),
//   dsterf  all eigenvalues of T (root-free QL/QR),
//   dstein  eigenvectors of T for the m largest by inverse iteration, with
//           reorthogonalisation inside groups of close eigenvalues,
//   dopmtr  back-transformation of those vectors by Q.
// Two steps of our own follow: a canonical basis for the vectors of a
// cluster of equal eigenvalues (any rotation of them is an equally valid
// answer, so a reproducible one is chosen), and a sign convention.
//
// Our packed lower triangle by rows is LAPACK's packed upper triangle by
// columns, so the matrix is handed over as UPLO = 'U' unchanged.
//
// Work layout (n = order): d [0, n), e [n, 2n) with e[n] = 0, the
// reflector scalars [2n, 3n), LAPACK's scratch and ours [3n, 8n), 32-bit
// integers [8n, 10n).
#include "numeric/symmetric_eigen.h"

#include <algorithm>
#include <cmath>

#include "numeric/blas_library.h"
#include "host/fp_exception_report.h"
#include "numeric/vector_kernels.h"

namespace {

constexpr double kClusterClosenessFactor = 1.110223024625157e-13;
constexpr double kRankDeficientNorm = 2.2250738585072018e-307;
constexpr double kNegligibleComponentFactor = 1.110223024625157e-14;
constexpr double kSignSumThreshold = 1.053671212772351e-8;

// sqrt of the sum of squares of X(row, col) over rows from..rows-1, the
// rows being vectors of n components.
double column_norm(const double* x, int32_t n, int32_t col, int32_t from, int32_t rows) {
  double s = 0.0;
  for (int32_t k = from; k < rows; ++k)
    s += x[static_cast<int64_t>(k) * n + col] * x[static_cast<int64_t>(k) * n + col];
  return std::sqrt(s);
}

// Householder QR with column pivoting of the c x n matrix X whose rows are
// the cluster's vectors, replacing X by Q'X. Columns are not moved: `order`
// records which column stands at each pivot position, so the rows of the
// result keep the components in their original order. Returns 1 when a
// step found a column of (numerically) zero norm.
int32_t cluster_basis_qr(double* x, int32_t c, int32_t n, double* current, double* reference, int32_t* order) {
  auto at = [x, n](int32_t row, int32_t col) -> double& { return x[static_cast<int64_t>(row) * n + col]; };
  for (int32_t j = 0; j < n; ++j) {
    order[j] = j;
    current[j] = reference[j] = column_norm(x, n, j, 0, c);
  }
  int32_t deficient = 0;
  for (int32_t l = 0; l < c; ++l) {
    int32_t best = l;
    for (int32_t p = l + 1; p < n; ++p)
      if (current[order[p]] > current[order[best]]) best = p;
    std::swap(order[l], order[best]);
    const int32_t col = order[l];
    double norm = column_norm(x, n, col, l, c);
    if (norm <= kRankDeficientNorm) {
      deficient = 1;
      for (int32_t k = l; k < c; ++k) at(k, col) = 0.0;
      continue;
    }
    if (at(l, col) != 0.0) norm = std::copysign(norm, at(l, col));
    for (int32_t k = l; k < c; ++k) at(k, col) /= norm;
    at(l, col) += 1.0;
    for (int32_t p = l + 1; p < n; ++p) {
      const int32_t j = order[p];
      double dot = 0.0;
      for (int32_t k = l; k < c; ++k) dot += at(k, col) * at(k, j);
      const double t = -dot / at(l, col);
      for (int32_t k = l; k < c; ++k) at(k, j) += t * at(k, col);
      if (current[j] == 0.0) continue;
      // Downdate the column norm; recompute it when cancellation has eaten
      // its accuracy.
      const double ratio = std::fabs(at(l, j)) / current[j];
      const double shrink = std::max(0.0, 1.0 - ratio * ratio);
      const double relative = current[j] / reference[j];
      if (1.0 + 0.5 * shrink * relative * relative != 1.0) {
        current[j] *= std::sqrt(shrink);
      } else {
        current[j] = reference[j] = column_norm(x, n, j, l + 1, c);
      }
    }
    at(l, col) = -norm;
    for (int32_t k = l + 1; k < c; ++k) at(k, col) = 0.0;
  }
  return deficient;
}

void reverse_blocks(double* vectors, int32_t n, int32_t m) {
  for (int32_t i = 0, j = m - 1; i < j; ++i, --j)
    std::swap_ranges(vectors + static_cast<int64_t>(i) * n, vectors + static_cast<int64_t>(i + 1) * n,
                     vectors + static_cast<int64_t>(j) * n);
}

}  // namespace

void tridiag_reduce(int32_t n, double* a, double* tridiagonal) {
  int info = 0;
  const MaskedBlasCall masked;
  blas().dsptrd("U", &n, a, tridiagonal, tridiagonal + n + 1, tridiagonal + 2 * static_cast<int64_t>(n), &info, 1);
  tridiagonal[n] = 0.0;
}

int32_t eigen_cluster_basis(int32_t n, int32_t m, const double* tridiagonal, const double* values, double* vectors,
                            double* scratch, int32_t* order) {
  double scale = 0.0;
  for (int32_t i = 0; i < 2 * n; ++i) scale += std::fabs(tridiagonal[i]);
  const double closeness = kClusterClosenessFactor * scale;
  int32_t start = 0;
  while (start < m) {
    int32_t end = start + 1;
    while (end < m && values[end - 1] - values[end] < closeness) ++end;
    if (end - start >= 2 &&
        cluster_basis_qr(vectors + static_cast<int64_t>(start) * n, end - start, n, scratch, scratch + n, order) != 0)
      return 1;
    start = end;
  }
  return 0;
}

void eigen_normalize(int32_t n, int32_t m, double* vectors) {
  const double negligible = n * kNegligibleComponentFactor;
  for (int32_t j = 0; j < m; ++j) {
    double* v = vectors + static_cast<int64_t>(j) * n;
    for (int32_t i = 0; i < n; ++i)
      if (std::fabs(v[i]) <= negligible) v[i] = 0.0;
    const double sum = vector_sum(v, n);
    bool negate;
    if (std::fabs(sum) >= kSignSumThreshold) {
      negate = sum < 0;
    } else {
      // The dominant component: the first whose magnitude clears the bar,
      // the bar rising past each new candidate.
      double bar = kSignSumThreshold;
      double dominant = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        if (std::fabs(v[i]) > bar) {
          dominant = v[i];
          bar = std::fabs(v[i]) + kSignSumThreshold;
        }
      }
      negate = dominant < 0;
    }
    if (negate) scale_vector(v, v, n, -1.0);
  }
}

int32_t symmetric_eigen(int32_t n, double* a, double* values, int32_t m, double* vectors, double* work) {
  if (n < 1 || m < 0 || m > n || a == nullptr || values == nullptr || work == nullptr ||
      (vectors == nullptr && m > 0))
    return kEigenBadArguments;
  const int64_t n64 = n;
  double* tridiagonal = work;
  double* d = work;
  double* e = work + n64 + 1;
  double* tau = work + 2 * n64;
  double* scratch = work + 3 * n64;
  int32_t* integers = reinterpret_cast<int32_t*>(work + 8 * n64);

  tridiag_reduce(n, a, tridiagonal);

  // All eigenvalues, ascending, from copies of d and e.
  std::copy(d, d + n, values);
  std::copy(e, e + n - 1, scratch);
  int info = 0;
  {
    const MaskedBlasCall masked;
    blas().dsterf(&n, values, scratch, &info);
  }
  if (info != 0) return kEigenValuesFailed;

  int32_t grade = kEigenOk;
  if (m > 0) {
    // The m largest stand ascending at the end of the list, as dstein wants
    // them; the whole matrix is one block for it.
    int32_t* iwork = integers;
    int32_t* iblock = integers + n;
    int32_t* ifail = integers + n + m;
    int32_t* isplit = integers + n + 2 * m;
    std::fill(iblock, iblock + m, 1);
    isplit[0] = n;
    {
      const MaskedBlasCall masked;
      blas().dstein(&n, d, e, &m, values + n - m, iblock, isplit, vectors, &n, scratch, iwork, ifail, &info);
      if (info < 0) return kEigenValuesFailed;
      if (info > 0) grade = kEigenWeakVectors;
      int back_info = 0;
      blas().dopmtr("L", "U", "N", &n, &m, a, tau, vectors, &n, scratch, &back_info, 1, 1, 1);
    }
    reverse_blocks(vectors, n, m);
  }
  std::reverse(values, values + n);
  if (m == 0) return kEigenOk;
  if (m > 1 && eigen_cluster_basis(n, m, tridiagonal, values, vectors, scratch, integers) != 0)
    return kEigenClusterDeficient;
  eigen_normalize(n, m, vectors);
  return grade;
}
