// K_(1/4)(x) by two methods, each accurate to a few units in the last place
// on its range:
//
// x < 2: K_v = pi / (2 sin(v pi)) (I_-v - I_v), with pi / (2 sin(pi/4)) =
// pi / sqrt(2). With a = sqrt(x / 2) both power series share the factor
// a^(-1/2):
//   K_(1/4)(x) = (pi / sqrt 2) a^(-1/2) sum_k (a^4)^k / k!
//                  (1 / Gamma(k + 3/4) - a / Gamma(k + 5/4)).
// The two series cancel to about e^(-2x) of their size, at most e^4 here.
//
// x >= 2: Steed's continued fraction for K_(v+1) / K_v together with
// Temme's series for the normalisation (the CF2 method), which converges in
// a few dozen terms on this range and needs no cancellation:
//   K_v(x) = sqrt(pi / (2x)) e^(-x) / s.
#include "numeric/bessel_k_quarter.h"

#include <cmath>

#include "trap_exp_pow.h"

namespace {

constexpr double kOrder = 0.25;
constexpr double kPiOverSqrtTwo = 2.221441469079183;
constexpr double kPi = 3.141592653589793;
// 1 / Gamma(3/4) and 1 / Gamma(5/4).
constexpr double kReciprocalGammaThreeQuarters = 0.8160489390982629;
constexpr double kReciprocalGammaFiveQuarters = 1.1032626513208373;
constexpr double kSeriesLimit = 2.0;
constexpr double kRelativeStop = 1e-17;
constexpr int kMaxTerms = 10000;

double series_below_two(double x) {
  const double a = std::sqrt(0.5 * x);
  const double a4 = a * a * a * a;
  double power = 1.0;  // (a^4)^k / k!
  double g = kReciprocalGammaThreeQuarters;
  double h = kReciprocalGammaFiveQuarters;
  double sum = 0.0;
  for (int k = 0; k < kMaxTerms; ++k) {
    const double term = power * (g - a * h);
    sum += term;
    if (std::fabs(term) <= kRelativeStop * std::fabs(sum) && k > 0) break;
    power *= a4 / (k + 1);
    g /= k + 0.75;
    h /= k + 1.25;
  }
  return kPiOverSqrtTwo / std::sqrt(a) * sum;
}

double continued_fraction_from_two(double x) {
  const double a1 = 0.25 - kOrder * kOrder;
  double b = 2.0 * (1.0 + x);
  double d = 1.0 / b;
  double h = d;
  double delh = d;
  double q1 = 0.0;
  double q2 = 1.0;
  double q = a1;
  double c = a1;
  double a = -a1;
  double s = 1.0 + q * delh;
  for (int i = 1; i < kMaxTerms; ++i) {
    a -= 2 * i;
    c = -a * c / (i + 1.0);
    const double qnew = (q1 - b * q2) / a;
    q1 = q2;
    q2 = qnew;
    q += c * qnew;
    b += 2.0;
    d = 1.0 / (b + a * d);
    delh = (b * d - 1.0) * delh;
    h += delh;
    const double dels = q * delh;
    s += dels;
    if (std::fabs(dels / s) < kRelativeStop) break;
  }
  return std::sqrt(kPi / (2.0 * x)) * trap_exp(-x) / s;
}

}  // namespace

double cvm_bessel_term(double x) {
  if (!(x > 0)) return -1.0;
  return x < kSeriesLimit ? series_below_two(x) : continued_fraction_from_two(x);
}
