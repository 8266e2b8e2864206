// x_S' A_SS^-1 x_S over the index set S of a dense symmetric matrix, by
// Gauss-Jordan elimination with partial pivoting: the tests' independent
// route to score and Wald chi-squares.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

inline double dense_quadratic_form(const std::vector<std::vector<double>>& a, const std::vector<double>& x,
                                   const std::vector<int>& set) {
  const size_t k = set.size();
  if (k == 0) return 0.0;
  std::vector<std::vector<double>> m(k);
  for (size_t i = 0; i < k; ++i) {
    m[i].resize(k + 1);
    for (size_t j = 0; j < k; ++j) m[i][j] = a[set[i]][set[j]];
    m[i][k] = x[set[i]];
  }
  for (size_t c = 0; c < k; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < k; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    for (size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (size_t j = c; j <= k; ++j) m[r][j] -= f * m[c][j];
    }
  }
  double q = 0;
  for (size_t i = 0; i < k; ++i) q += x[set[i]] * m[i][k] / m[i][i];
  return q;
}
