#include "bridges/studentized_range.h"

#include <cmath>

#include "distributions.h"

namespace rt {
namespace {

double normal_density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); }

}  // namespace

double studentized_range_cdf(double q, int32_t means) {
  if (!(q > 0)) return 0.0;
  // P(Q <= q) = k * integral phi(z) [Phi(z) - Phi(z - q)]^(k-1) dz: one of
  // the k means is the largest, at z, and the others lie within q below
  // it. Composite Simpson over z in [-9, 9 + q], where the integrand lives.
  constexpr int kIntervals = 4000;
  const double low = -9.0, high = 9.0 + q, h = (high - low) / kIntervals;
  double sum = 0;
  for (int i = 0; i <= kIntervals; ++i) {
    const double z = low + i * h;
    const double f = normal_density(z) * std::pow(normal_cdf(z) - normal_cdf(z - q), means - 1);
    sum += f * (i == 0 || i == kIntervals ? 1 : (i % 2 == 1 ? 4 : 2));
  }
  const double p = means * sum * h / 3;
  return p > 1 ? 1.0 : p;
}

}  // namespace rt
