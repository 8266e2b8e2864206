#include "bridges/test_distributions.h"

#include <cmath>

#include "host/normal_distribution.h"

namespace rt {
namespace {

// The series and continued fraction stop when a term changes the sum by
// less than this, relative to it.
constexpr double kRelativeStep = 1e-15;
constexpr int kMostTerms = 10000;
// A floor that keeps Lentz's continued fraction away from a zero division.
constexpr double kTiny = 1e-300;

// P(a, x), the regularised lower incomplete gamma function, by its series
//   P(a, x) = e^-x x^a / Gamma(a + 1) * sum_n x^n / ((a+1)...(a+n)),
// which converges fast for x < a + 1.
double lower_gamma_series(double a, double x) {
  double term = 1.0 / a, sum = term;
  for (int n = 1; n < kMostTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kRelativeStep) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) = 1 - P(a, x) by its continued fraction (modified Lentz), for
// x >= a + 1:
//   Q = e^-x x^a / Gamma(a) * 1/(x+1-a- 1(1-a)/(x+3-a- 2(2-a)/(x+5-a- ...))).
double upper_gamma_fraction(double a, double x) {
  double b = x + 1 - a, c = 1 / kTiny, d = 1 / b, h = d;
  for (int n = 1; n < kMostTerms; ++n) {
    const double an = -n * (n - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < kRelativeStep) break;
  }
  return h * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

double normal_cdf(double z) { return normal_upper_tail(-z); }
double normal_density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); }

}  // namespace

double chi_square_upper_tail(double x, double df) {
  if (!(x > 0)) return 1.0;
  const double a = df / 2, h = x / 2;
  return h < a + 1 ? 1.0 - lower_gamma_series(a, h) : upper_gamma_fraction(a, h);
}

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
