#include "bridges/multiplicity.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "bridges/postfit_statements.h"
#include "bridges/studentized_range.h"
#include "distributions.h"

namespace rt {
namespace {

// A diagonal left at or below this in the Cholesky factor of a correlation
// matrix belongs to a variable that is a combination of the earlier ones.
constexpr double kDependentDiagonal = 1e-10;
// The bisection of the critical value stops at this width; no family has a
// critical value above the upper end.
constexpr double kCriticalTolerance = 1e-10;
constexpr double kLargestCritical = 40.0;

// The test's own p-value at z: two-sided, or of the tested direction.
double own_p(const MultiplicityFamily& family, double z) {
  return family.one_sided ? normal_cdf(-z) : 2 * normal_cdf(-std::fabs(z));
}

// A standard normal draw by the Box-Muller transform of two uniforms.
double normal_draw(std::mt19937_64& generator) {
  const double scale = 1.0 / 18446744073709551616.0;  // 2^-64
  const double u1 = (static_cast<double>(generator()) + 0.5) * scale;
  const double u2 = (static_cast<double>(generator()) + 0.5) * scale;
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
}

}  // namespace

void simulate_maxima(MultiplicityFamily* family, std::span<const double> correlation, int32_t m, uint64_t seed,
                     int32_t samples) {
  const auto n = static_cast<size_t>(m);
  HostPool* pool = family->simulated_maxima.get_allocator().pool();
  // The lower Cholesky factor, a dependent variable's column left zero.
  PoolVector<double> factor(n * n, PoolAllocator<double>(pool));
  for (size_t j = 0; j < n; ++j) {
    double d = correlation[j * n + j];
    for (size_t k = 0; k < j; ++k) d -= factor[j * n + k] * factor[j * n + k];
    if (d <= kDependentDiagonal) continue;
    const double root = std::sqrt(d);
    factor[j * n + j] = root;
    for (size_t i = j + 1; i < n; ++i) {
      double s = correlation[i * n + j];
      for (size_t k = 0; k < j; ++k) s -= factor[i * n + k] * factor[j * n + k];
      factor[i * n + j] = s / root;
    }
  }
  std::mt19937_64 generator(seed);
  PoolVector<double> draw(n, PoolAllocator<double>(pool));
  family->simulated_maxima.assign(static_cast<size_t>(samples), 0.0);
  for (double& maximum : family->simulated_maxima) {
    for (double& d : draw) d = normal_draw(generator);
    double largest = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      double z = 0;
      for (size_t k = 0; k <= i; ++k) z += factor[i * n + k] * draw[k];
      largest = std::max(largest, family->one_sided ? z : std::fabs(z));
    }
    maximum = largest;
  }
  std::sort(family->simulated_maxima.begin(), family->simulated_maxima.end());
}

double adjusted_p_value(const MultiplicityFamily& family, double z, double p) {
  const double m = family.tests;
  switch (family.adjustment) {
    case kAdjustBonferroni: return std::min(1.0, m * p);
    case kAdjustSidak: return 1 - std::pow(1 - p, m);
    case kAdjustScheffe:
      if (family.rank == 0) return p;
      return family.one_sided && z <= 0 ? 1 : chi2_upper_tail(z * z, family.rank);
    case kAdjustTukey: return 1 - studentized_range_cdf(std::sqrt(2.0) * std::fabs(z), family.means);
    case kAdjustDunnett:
    case kAdjustSimulate: {
      const auto& s = family.simulated_maxima;
      if (s.empty()) return p;
      const auto at_least = s.end() - std::lower_bound(s.begin(), s.end(), family.one_sided ? z : std::fabs(z));
      return static_cast<double>(at_least) / static_cast<double>(s.size());
    }
    default: return p;
  }
}

double adjusted_critical_value(const MultiplicityFamily& family, double alpha) {
  double low = 0, high = kLargestCritical;
  while (high - low > kCriticalTolerance) {
    const double mid = (low + high) / 2;
    (adjusted_p_value(family, mid, own_p(family, mid)) > alpha ? low : high) = mid;
  }
  return (low + high) / 2;
}

}  // namespace rt
