// Dense square matrices of a test's own computations, row by row.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

// The inverse of the n x n matrix `a`, by Gauss-Jordan elimination without
// pivoting (the tests invert positive definite matrices).
inline std::vector<double> invert_matrix(std::vector<double> a, size_t n) {
  std::vector<double> inverse(n * n, 0.0);
  for (size_t i = 0; i < n; ++i) inverse[i * n + i] = 1;
  for (size_t c = 0; c < n; ++c) {
    const double pivot = a[c * n + c];
    for (size_t j = 0; j < n; ++j) {
      a[c * n + j] /= pivot;
      inverse[c * n + j] /= pivot;
    }
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (size_t j = 0; j < n; ++j) {
        a[r * n + j] -= f * a[c * n + j];
        inverse[r * n + j] -= f * inverse[c * n + j];
      }
    }
  }
  return inverse;
}

// The solution of A x = b for the square matrix `a` held row by row, by
// Gaussian elimination with partial pivoting.
inline std::vector<double> solve_linear(std::vector<std::vector<double>> a, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (size_t c = n; c-- > 0;) {
    double s = b[c];
    for (size_t k = c + 1; k < n; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return x;
}

// The same for a symmetric matrix packed lower triangle by rows.
inline std::vector<double> solve_packed(const std::vector<double>& packed, std::vector<double> b) {
  const size_t n = b.size();
  std::vector<std::vector<double>> a(n, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j) a[i][j] = a[j][i] = packed[i * (i + 1) / 2 + j];
  return solve_linear(std::move(a), std::move(b));
}

// x' A x.
inline double quadratic_form_of(const std::vector<double>& a, const std::vector<double>& x) {
  const size_t n = x.size();
  double q = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) q += x[i] * a[i * n + j] * x[j];
  return q;
}
