/*
 * Computes the upper tail of the standard normal through std::erfc, and its inverse by a closed
 * formula that one correction against the same function then sharpens.
 */
#include "host/normal_distribution.h"

#include <cmath>
#include <numbers>

namespace rt {

// Taking erfc directly keeps small tails accurate; 1 minus the lower probability would cancel to 0
// for large z.
double normal_upper_tail(double z) { return 0.5 * std::erfc(z / std::numbers::sqrt2); }

// A rational start (Acklam's approximation, relative error below 1.2e-9)
// refined by one Halley step on the exact tail, which brings it to full
// double precision.
double normal_quantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01,  -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double kLowRegion = 0.02425;
  double x;
  // Both tails share one formula through the smaller tail probability: p = 0.01 gives q = sqrt(-2
  // ln 0.01), about 3.03, and x near -2.33. p = 0.975 still takes the central branch, with q =
  // 0.475.
  if (p < kLowRegion || p > 1 - kLowRegion) {
    const double q = std::sqrt(-2 * std::log(p < kLowRegion ? p : 1 - p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    // The formula yields the negative, lower-tail value, so the upper tail mirrors it.
    if (p > kLowRegion) x = -x;
  } else {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  // e is the probability at x minus p; dividing it by the density at x gives the Newton step u.
  const double e = 0.5 * std::erfc(-x / std::numbers::sqrt2) - p;
  const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

}  // namespace rt
