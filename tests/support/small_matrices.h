// Dense square matrices of a test's own computations, row by row.
#pragma once

#include <cstddef>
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

// x' A x.
inline double quadratic_form_of(const std::vector<double>& a, const std::vector<double>& x) {
  const size_t n = x.size();
  double q = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) q += x[i] * a[i * n + j] * x[j];
  return q;
}
