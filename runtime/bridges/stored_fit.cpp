#include "bridges/stored_fit.h"

#include <cmath>

#include "combination_statistics.h"
#include "distributions.h"

namespace rt {
namespace {

// A pivot whose variance, after the earlier pivots are swept out, is at
// most this fraction of its own variance is a combination of them.
constexpr double kDependentPivot = 1e-9;

size_t packed(size_t i, size_t j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

}  // namespace

double combination_estimate(const StoredFit& fit, std::span<const double> row) {
  double sum = 0;
  for (int32_t j = 0; j < fit.p; ++j) sum += row[static_cast<size_t>(j)] * fit.estimates[static_cast<size_t>(j)];
  return sum;
}

double combination_covariance(const StoredFit& fit, std::span<const double> a, std::span<const double> b) {
  double sum = 0;
  const auto p = static_cast<size_t>(fit.p);
  for (size_t i = 0; i < p; ++i) {
    if (a[i] == 0) continue;
    double inner = 0;
    for (size_t j = 0; j < p; ++j) inner += fit.covariance[packed(i, j)] * b[j];
    sum += a[i] * inner;
  }
  return sum;
}

JointWald joint_wald_test(const StoredFit& fit, std::span<const double> rows, int32_t k, std::span<const double> c,
                          HostPool* pool) {
  const auto n = static_cast<size_t>(k), p = static_cast<size_t>(fit.p);
  // The bordered matrix [L V L', d; d', 0] with d = L b - c; sweeping the
  // independent pivots of L V L' leaves -d' G d in the corner.
  PoolVector<double> m((n + 1) * (n + 1), PoolAllocator<double>(pool));
  for (size_t r = 0; r < n; ++r) {
    const std::span<const double> a = rows.subspan(r * p, p);
    for (size_t s = 0; s <= r; ++s)
      m[r * (n + 1) + s] = m[s * (n + 1) + r] = combination_covariance(fit, a, rows.subspan(s * p, p));
    const double d = combination_estimate(fit, a) - (r < c.size() ? c[r] : 0.0);
    m[r * (n + 1) + n] = m[n * (n + 1) + r] = d;
  }
  JointWald result;
  if (!all_computed(m.data(), m.size())) {
    result.lost = true;
    return result;
  }
  const size_t w = n + 1;
  for (size_t q = 0; q < n; ++q) {
    const double own = combination_covariance(fit, rows.subspan(q * p, p), rows.subspan(q * p, p));
    const double pivot = m[q * w + q];
    if (!(own > 0) || pivot <= own * kDependentPivot) continue;
    // Sweep pivot q: the usual Gauss-Jordan step on a symmetric matrix.
    for (size_t i = 0; i < w; ++i) {
      if (i == q) continue;
      for (size_t j = 0; j < w; ++j)
        if (j != q) m[i * w + j] -= m[i * w + q] * m[q * w + j] / pivot;
    }
    for (size_t i = 0; i < w; ++i)
      if (i != q) m[i * w + q] = m[q * w + i] = m[q * w + i] / pivot;
    m[q * w + q] = -1 / pivot;
    ++result.df;
  }
  result.chi_square = -m[n * w + n];
  if (result.chi_square < 0) result.chi_square = 0;
  result.p_value = result.df > 0 ? chi2_upper_tail(result.chi_square, result.df) : 1.0;
  return result;
}

}  // namespace rt
