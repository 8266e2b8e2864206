// Special functions. Every exponential goes through trap_exp.
//
// The rational approximations (log gamma on [1, 1.5) and [1.5, 2], digamma
// around its positive zero, trigamma on [5, 6)) are near-minimax fits of
// relative error computed for this library; each evaluates to about 3e-16
// relative in double precision.
#include "special_functions.h"

#include <cmath>

#include "distributions.h"
#include "polynomial.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

constexpr double kSmallestNormal = 2.225073858507202e-308;
constexpr double kHalfEpsilon = 1.110223024625157e-16;
constexpr double kLogSqrtTwoPi = 0.9189385332046728;
constexpr double kPi = 3.141592653589793;
constexpr double kExpUnderflowArgument = -708.3964185;
constexpr double kLogLargestDouble = 709.782712893384;
constexpr double kSeriesTolerance = 5.551115123125785e-16;
constexpr double kRescaleLow = 1.491668147e-154;
constexpr double kRescaleHigh = 1.3407807929943e154;
// Term limits of the incomplete gamma series and continued fractions.
constexpr int32_t kSeriesTerms = 2000;
constexpr int32_t kFractionTerms = 999;

// log Gamma(1 + c) = c N(c) / D(c) for c in [0, 0.5).
constexpr double kLogGammaNearOneN[] = {
    -0.5772156649015329, -1.6285851690242235, -0.5492479876197572, 1.3554139237594176,
    1.128439772517591,   0.25773790957695714, 0.013457214154703825};
constexpr double kLogGammaNearOneD[] = {
    1.0, 4.246336943863893, 6.3079273896576, 4.160980281347539, 1.2264483148984247,
    0.13766556686147025, 0.0034706754534960522};
// log Gamma(2 + d) = d N / D for d in [-0.5, 0]; N and D are held in powers
// of d + 1/4, the middle of the interval, where their terms do not cancel
// (N is 1 - Euler's constant at d = 0).
constexpr double kLogGammaNearTwoN[] = {
    0.3376044840819422,  0.9303085735514848,    0.8850038320599911,   0.37986349025590893,
    0.07594784531626661, 0.0062710825639296286, 0.0001403813201466151};
constexpr double kLogGammaNearTwoD[] = {
    1.0, 1.687715887306951, 1.0741150098029209, 0.3189602671563694, 0.044068338814942,
    0.0024121399962297617, 3.103383882310712e-05};
// psi(x0 + t) = t N(t) / D(t) on x in [1, 2], x0 the positive zero of psi,
// held as a sum of two doubles.
constexpr double kDigammaZero = 1.4616321449683622;
constexpr double kDigammaZeroLow = 9.5499954299656977e-17;
constexpr double kDigammaN[] = {0.9676722454476212,   1.7226332945230804,  1.1061881541310434,
                                0.3128331873121855,   0.037783469411781095, 0.001501298405071627,
                                4.266214081131088e-06};
constexpr double kDigammaD[] = {1.0, 2.237737491897387, 1.899895491567859, 0.764230903677277,
                                0.14888400925614695, 0.012669367896053893, 0.0003331148474929519};
// psi'(a) = N / D on a in [5, 6), held in powers of a - 5.5.
constexpr double kTrigammaN[] = {0.19934238698962767,   0.1380520126785645,
                                 0.03608345972166486,   0.004219774217720161,
                                 0.00018634844041665917, -1.5077282586767638e-14};
constexpr double kTrigammaD[] = {1.0, 0.8912352404464322, 0.3187433150131151, 0.05719785975181366,
                                 0.005151516427075413, 0.00018634843991219608};

// k log(k/m) + m - k, the deviance term of a density written around its
// mode, without the cancellation of its large parts when k is close to m:
// with v = (k - m)/(k + m) it equals (k - m) v + 2k sum_j v^(2j+1)/(2j+1).
double deviance_term(double k, double m) {
  if (std::fabs(k - m) < 0.1 * (k + m)) {
    const double v = (k - m) / (k + m);
    const double v2 = v * v;
    double sum = (k - m) * v;
    double power = 2 * k * v;
    for (int j = 1; j < 1000; ++j) {
      power *= v2;
      const double next = sum + power / (2 * j + 1);
      if (next == sum) break;
      sum = next;
    }
    return sum;
  }
  return k * std::log(k / m) + m - k;
}

}  // namespace

double stirling_correction(double x) {
  // The first six terms B_2k / (2k (2k - 1) x^(2k - 1)) of Stirling's series.
  const double b = 1.0 / (x * x);
  return (1.0 / x) *
         (1.0 / 12 - b * (1.0 / 360 - b * (1.0 / 1260 - b * (1.0 / 1680 - b * (1.0 / 1188 - b * (691.0 / 360360))))));
}

double log_gamma(double x) {
  if (std::isnan(x)) return x;
  if (x <= kSmallestNormal) return -99.0;
  if (std::fabs(x - 1) < kHalfEpsilon || std::fabs(x - 2) < kHalfEpsilon) return 0.0;
  if (x >= 15) return kLogSqrtTwoPi - x + (x - 0.5) * std::log(x) + stirling_correction(x);
  // Gamma(x) = a Gamma(y) with y brought into [1, 2].
  double a = 1.0;
  double y = x;
  while (y < 1) {
    a /= y;
    y += 1;
  }
  while (y > 2) {
    y -= 1;
    a *= y;
  }
  // log a, with log(1/x) taken as -log x, free of the rounding of 1/x.
  const double log_a = x < 1 ? -std::log(x) : std::log(a);
  if (std::fabs(x - 0.5 - std::trunc(x)) < kHalfEpsilon) return log_a - 0.12078223763524522;
  // Below 1 (one step up, as x > 0) the offsets are taken from x itself:
  // y = x + 1 is rounded, while x and x - 1 are exact.
  double value;
  if (y < 1.5) {
    const double c = x < 1 ? x : y - 1;
    value = c * evaluate_polynomial(kLogGammaNearOneN, c) / evaluate_polynomial(kLogGammaNearOneD, c);
  } else {
    const double d = x < 1 ? x - 1 : y - 2;
    const double w = d + 0.25;
    value = d * evaluate_polynomial(kLogGammaNearTwoN, w) / evaluate_polynomial(kLogGammaNearTwoD, w);
  }
  return log_a + value;
}

int32_t digamma(double x, double* out) {
  double s = 0.0;
  if (x < 0.5) {
    // A pole at every non-positive integer; reflect the rest:
    // psi(x) = psi(1 - x) - pi cot(pi x).
    if (-x > 2147483647.0 || std::fabs(std::floor(0.5 - x) + x) < 1e-12 * std::fmax(1.0, -x)) {
      *out = make_missing_value(kMissingKindUncomputable);
      return 1;
    }
    s = -kPi * std::cos(kPi * x) / std::sin(kPi * x);
    x = 1 - x;
  }
  if (x < 20) {
    while (x > 2) {
      x -= 1;
      s += 1 / x;
    }
    while (x < 1) {
      s -= 1 / x;
      x += 1;
    }
    const double t = (x - kDigammaZero) - kDigammaZeroLow;
    *out = s + t * evaluate_polynomial(kDigammaN, t) / evaluate_polynomial(kDigammaD, t);
    return 0;
  }
  // Asymptotic series: log x - 1/(2x) - sum B_2k / (2k x^2k), k = 1..8.
  const double b = 1.0 / (x * x);
  const double series =
      b * (1.0 / 12 - b * (1.0 / 120 - b * (1.0 / 252 - b * (1.0 / 240 - b * (1.0 / 132 - b * (691.0 / 32760 - b * (1.0 / 12 - b * (3617.0 / 8160))))))));
  *out = s + std::log(x) - 0.5 / x - series;
  return 0;
}

double trigamma(double x, int32_t* flag) {
  double reflection = 0.0;
  double a = x;
  if (x < 0.5) {
    // psi'(x) = (pi / sin(pi x))^2 - psi'(1 - x).
    const double s = std::sin(kPi * x);
    if (std::fabs(s) < 1e-12) {
      *flag = 1;
      return -1e35;
    }
    reflection = (kPi / s) * (kPi / s);
    a = 1 - x;
  }
  *flag = 0;
  double t;
  if (a > 1e35) {
    t = 1 / a;
  } else if (a > 25) {
    // 1/a + 1/(2a^2) + sum B_2k / a^(2k+1), k = 1..6.
    const double c = 1 / a;
    const double c2 = c * c;
    t = c + c2 / 2 +
        c * c2 * (1.0 / 6 - c2 * (1.0 / 30 - c2 * (1.0 / 42 - c2 * (1.0 / 30 - c2 * (5.0 / 66 - c2 * (691.0 / 2730))))));
  } else {
    // psi'(a) = psi'(a + 1) + 1/a^2: bring a into [5, 6).
    double u = 0.0;
    while (a < 6) {
      u += 1 / (a * a);
      a += 1;
    }
    while (a >= 6) {
      a -= 1;
      u -= 1 / (a * a);
    }
    const double w = a - 5.5;
    t = u + evaluate_polynomial(kTrigammaN, w) / evaluate_polynomial(kTrigammaD, w);
  }
  return x < 0.5 ? reflection - t : t;
}

double expm1_safe(double x) {
  if (std::fabs(x) > 0.01) return trap_exp(x) - 1;
  return x * (1 + x / 2 * (1 + x / 3 * (1 + x / 4 * (1 + x / 5 * (1 + x / 6)))));
}

double log1p_safe(double x) {
  if (std::fabs(x) > 0.03125) return std::log(1 + x);
  // log(1 + x) = 2 artanh(s / 2) with s = x / (1 + x/2).
  const double s = x / (1 + x / 2);
  const double s2 = s * s;
  return s + s * s2 * (0.08333333333333427 - 0.0023812878804825234 * s2) / (1 - 0.178575454351365 * s2);
}

double log_beta(double a, double b) {
  if (!(a > 0) || !(b > 0)) return 99.0;
  const double m = std::fmin(a, b);
  const double big = std::fmax(a, b);
  if (big < 15) return log_gamma(big) + log_gamma(m) - log_gamma(big + m);
  // The large gamma functions cancel analytically.
  return (big + m - 0.5) * log1p_safe(-m / (big + m)) + m - m * std::log(big) + log_gamma(m) +
         stirling_correction(big) - stirling_correction(big + m);
}

namespace {

// The continued fraction of I_t(alpha, beta) of incbeta, with the density e
// at x; false when it does not settle in 399 rounds.
bool incbeta_fraction(double t, double alpha, double beta, double e, double* result) {
  const double r = alpha < 1 ? alpha + 1 : alpha;
  const double y = (1 - t) / t;
  const double u = 2 * y;
  const double v = r + beta;
  double A = r * y * (r + 1), B = -(beta - 1) * r, C = r * u, D = v, E = v, F = 1, S = 0, G = 1,
         H = 1, I = r - beta, w = 1, w_previous = 0;
  for (int round = 0; round < 399; ++round) {
    if (std::fabs(w - w_previous) < 8.881784197001256e-16 * w) {
      const double k = alpha >= 1 ? w / r : (1 - t + (v - 1) * t * w / r) / (r - 1);
      *result = t * e * k;
      return true;
    }
    const double rho = B / A;
    H = H * rho + F;
    double L = A + C + u;
    const double M = E / L;
    F = F * M + H;
    C = C + 2 * u;
    L = L + C;
    S = G + rho * S;
    G = S + M * G;
    // Keep F near 1 so that the recurrences neither overflow nor underflow.
    if (F != 0) {
      int exponent;
      const double mantissa = std::frexp(F, &exponent);
      if (std::abs(exponent) > 354) {
        F = mantissa;
        S = std::ldexp(S, -exponent);
        G = std::ldexp(G, -exponent);
        H = std::ldexp(H, -exponent);
      }
    }
    const double next = F != 0 ? G / F : kLargestDouble;
    I += 2;
    D += 2;
    A = L;
    B += I;
    E += D;
    w_previous = w;
    w = next;
  }
  return false;
}

}  // namespace

int32_t incbeta(double x, double p, double q, double* probability, double* density) {
  if (p > 2147483647.0 || q > 2147483647.0) return 1;
  if (!(x >= 0 && x <= 1 && p > 0 && q > 0)) {
    *probability = -1;
    *density = 0;
    return -1;
  }
  if (x == 0 || x == 1) {
    *probability = x;
    *density = 0;
    return 0;
  }
  // The log density (p-1) log x + (q-1) log(1-x) - log B(p, q). With both
  // shapes large its terms are large and cancel; Stirling's formula turns it
  // into deviance terms around the mode, which keep the relative accuracy:
  // -d(p, n x) - d(q, n (1-x)) + log(pq/n)/2 - log(x (1-x)) - log sqrt(2 pi)
  // - s(p) - s(q) + s(n), n = p + q, s the Stirling correction.
  double log_density;
  if (std::fmin(p, q) >= 15) {
    const double n = p + q;
    log_density = -deviance_term(p, n * x) - deviance_term(q, n * (1 - x)) + 0.5 * std::log(p * q / n) -
                  std::log(x * (1 - x)) - kLogSqrtTwoPi - stirling_correction(p) - stirling_correction(q) +
                  stirling_correction(n);
  } else {
    log_density = (p - 1) * std::log(x) + (q - 1) * log1p_safe(-x) - log_beta(p, q);
  }
  if (log_density < kExpUnderflowArgument) {
    *probability = x > p / (p + q) ? 1.0 : 0.0;
    *density = 0;
    return 0;
  }
  const double e = trap_exp(log_density);
  // Work in the tail where the fraction converges fast.
  const double h = p + q;
  const double m = std::sqrt(p * q / (h + 1));
  const bool complement = x * h > p + 2 * m || 6 * x + x * h > p + 3;
  double value;
  if (incbeta_fraction(complement ? 1 - x : x, complement ? q : p, complement ? p : q, e, &value)) {
    if (complement) value = 1 - value;
  } else if ((p > 5000 && q > 100) || (q > 5000 && p > 100)) {
    // Paulson's normal approximation to the F distribution.
    const double phi = q * x / (p * (1 - x));
    const double b = 1 / (9 * p);
    const double c = 1 / (9 * q);
    const double cube_root = std::cbrt(phi);
    value = normal_cdf(((1 - c) * cube_root - 1 + b) / std::sqrt(b + cube_root * cube_root * c));
  } else {
    *probability = -1;
    *density = 0;
    return -1;
  }
  *probability = std::fmin(1.0, std::fmax(0.0, value));
  *density = e;
  return 0;
}

namespace {

int32_t incgamma_failure(double* lower, double* upper, double* density) {
  *lower = -2;
  *upper = -2;
  *density = 0;
  return 1;
}

// Wilson-Hilferty normal approximation for shapes g >= 1e9 near the centre.
void incgamma_normal_approximation(double g, double h, double* lower, double* upper) {
  if (h > 1000) {
    *lower = 1;
    *upper = 0;
    return;
  }
  if (h < 0.001) {
    *lower = 0;
    *upper = 1;
    return;
  }
  const double big = 9 * g;
  const double root = std::sqrt(big);
  const double z = (std::cbrt(h) - 1 + 1 / big) * root;
  const double v = z * z;
  const double c = trap_exp(-v / 2) * 0.3989422804014327 *
                   (((v / 3 - 1) * 0.25 * z) - (7 - v * (v + 4)) / (15 * root)) / big;
  const double b = normal_cdf(-std::fabs(z));
  if (z > 0) {
    *upper = std::fmin(1.0, std::fmax(0.0, b - c));
    *lower = 1 - *upper;
  } else {
    *lower = std::fmin(1.0, std::fmax(0.0, c + b));
    *upper = 1 - *lower;
  }
}

// Convergents A/B of a continued fraction, advanced by the three-term
// recurrence A' = A + w A_prev (likewise B). When the numerators drift
// towards overflow or underflow all four are scaled by one power of two,
// which leaves every convergent unchanged.
struct Convergents {
  double a_prev, a_cur, b_prev, b_cur;

  double advance(double w) {
    const double a_next = a_cur + w * a_prev;
    const double b_next = b_cur + w * b_prev;
    a_prev = a_cur;
    a_cur = a_next;
    b_prev = b_cur;
    b_cur = b_next;
    return a_cur / b_cur;
  }

  void keep_in_range() {
    if (a_prev == 0 || (std::fabs(a_prev) >= kRescaleLow && std::fabs(a_prev) <= kRescaleHigh)) return;
    int exponent;
    std::frexp(a_prev, &exponent);
    a_prev = std::ldexp(a_prev, -exponent);
    a_cur = std::ldexp(a_cur, -exponent);
    b_prev = std::ldexp(b_prev, -exponent);
    b_cur = std::ldexp(b_cur, -exponent);
  }
};

}  // namespace

// Lower tail of a large shape away from the centre: a continued fraction
// for P(g, x) / (x density).
bool gamma_large_shape_lower_fraction(double g, double x, double tolerance, int32_t max_terms, double* d) {
  Convergents c{x / g, x / g, 1, 1 - x / (g + 1)};
  double estimate = c.a_cur / c.b_cur;
  for (int k = 1; k <= max_terms; ++k) {
    // Partial numerators alternate: j x / ((g + 2j - 1)(g + 2j)), then
    // -(g + j) x / ((g + 2j)(g + 2j + 1)), j = 1, 2, ...
    const int j = (k + 1) / 2;
    const double w = k % 2 == 1 ? j * x / ((g + 2 * j - 1) * (g + 2 * j))
                                : -(g + j) * x / ((g + 2 * j) * (g + 2 * j + 1));
    const double next = c.advance(w);
    if (std::fabs(next - estimate) < tolerance * next) {
      *d = next;
      return true;
    }
    estimate = next;
    c.keep_in_range();
  }
  return false;
}

// P(g, x) / density = x times the sum of x^n / (g (g+1) ... (g+n)).
bool gamma_lower_series(double g, double x, double tolerance, int32_t max_terms, double* d) {
  double term = 1 / g;
  double sum = term;
  for (int n = 1; n <= max_terms; ++n) {
    term *= x / (g + n);
    sum += term;
    if (term / sum <= tolerance) {
      *d = x * sum;
      return true;
    }
  }
  return false;
}

// Q(g, x) / density by Legendre's continued fraction
// 1/(1 + w0/(1 + w1/(1 + ...))), w_2k = (k + 1 - g)/x, w_2k+1 = (k + 1)/x.
bool gamma_upper_fraction(double g, double x, double tolerance, int32_t max_terms, double* d) {
  Convergents c{0, 1, 1, 1};
  double estimate = 1;
  for (int m = 0; m < max_terms; ++m) {
    const int k = m / 2;
    const double w = m % 2 == 0 ? (k + 1 - g) / x : (k + 1) / x;
    const double next = c.advance(w);
    if (std::fabs(next - estimate) < tolerance * next) {
      *d = next;
      return true;
    }
    estimate = next;
    c.keep_in_range();
  }
  return false;
}

double gamma_log_density(double g, double x) {
  // For shapes of 10 and more Stirling's formula gives the log density as
  // g - x + (g - 1) log h - log sqrt(2 pi g) - s(g), h = x / g, and
  // g - x + (g - 1) log h is formed as -d(g, x) - log h with the deviance
  // term d, whose large parts cancel without rounding.
  if (g < 10) return (g - 1) * std::log(x) - x - log_gamma(g);
  return -deviance_term(g, x) - std::log(x / g) - kLogSqrtTwoPi - 0.5 * std::log(g) - stirling_correction(g);
}

int32_t incgamma(double x, double a, double* lower, double* upper, double* density) {
  if (!(x >= 0 && a >= 0)) return incgamma_failure(lower, upper, density);
  if (a == 0) {
    *lower = 1;
    *upper = 0;
    *density = 0;
    return 0;
  }
  if (x == 0) {
    *lower = 0;
    *upper = 1;
    *density = a == 1 ? 1 : 0;
    return 0;
  }
  // In the lower tail shapes below 1 are computed at g = a + 1 and brought
  // back by P(a, x) = P(a + 1, x) + x^a e^-x / Gamma(a + 1), two terms that
  // add. The upper tail is not: there Q(a, x) is about a / x of Q(a + 1, x)
  // and the same step would subtract nearly equal terms, so Legendre's
  // fraction, which holds for any positive shape, is summed at a itself.
  const bool lower_tail = x <= (a < 1 ? a + 1 : a) || x <= 1;
  const bool raised_shape = a < 1 && lower_tail;
  const double g = raised_shape ? a + 1 : a;
  const double h = x / g;
  const double l = gamma_log_density(g, x);
  if (g >= 1e9 && std::fabs(x - g) <= 0.7 * std::sqrt(g) + 0.02 * g) {
    *density = trap_exp(l);
    incgamma_normal_approximation(g, h, lower, upper);
    return 0;
  }
  double d;
  bool converged;
  if (lower_tail) {
    converged = g >= 1e9 ? gamma_large_shape_lower_fraction(g, x, kSeriesTolerance, kFractionTerms, &d)
                         : gamma_lower_series(g, x, kSeriesTolerance, kSeriesTerms, &d);
  } else {
    converged = gamma_upper_fraction(g, x, kSeriesTolerance, kFractionTerms + 2, &d);
  }
  if (!converged) return incgamma_failure(lower, upper, density);
  double tail = d > 0 ? trap_exp(std::log(d) + l) : 0.0;
  double dens = l < -kLogLargestDouble ? 0.0 : l > kLogLargestDouble ? kLargestDouble : trap_exp(l);
  if (raised_shape) {
    tail += dens;
    dens *= a / x;
  }
  tail = std::fmin(1.0, std::fmax(0.0, tail));
  *lower = lower_tail ? tail : 1 - tail;
  *upper = lower_tail ? 1 - tail : tail;
  *density = dens;
  return 0;
}
