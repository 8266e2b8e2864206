// Distribution functions and quantiles.
//
// The normal distribution function uses W. J. Cody's rational Chebyshev
// approximations of erf (|t| <= 0.46875) and erfc (0.46875 < t <= 4, and
// t > 4 in 1/t^2). The normal quantile uses two rational approximations in
// t = sqrt(-2 log a) - sqrt(2 log 2), a = min(p, 1 - p): near-minimax fits of
// relative error computed for this library (about 6e-16 in double
// precision), with Newton steps on the log tail below p = 1e-16.
#include "distributions.h"

#include <cmath>

#include "polynomial.h"
#include "special_functions.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

constexpr double kSmallestNormal = 2.225073858507202e-308;
constexpr double kExpUnderflowArgument = -708.3964185;
constexpr double kLogSqrtTwoPi = 0.9189385332046728;
constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kSeriesTolerance = 5.551115123125785e-16;

// erf(t) = t N(t^2) / D(t^2) for |t| <= 0.46875.
constexpr double kErfN[] = {3.20937758913846947e03, 3.77485237685302021e02, 1.13864154151050156e02,
                            3.16112374387056560e00, 1.85777706184603153e-1};
constexpr double kErfD[] = {2.84423683343917062e03, 1.28261652607737228e03, 2.44024637934444173e02,
                            2.36012909523441209e01, 1.0};
// erfc(y) = e^-y^2 N(y) / D(y) for 0.46875 < y <= 4.
constexpr double kErfcMiddleN[] = {1.23033935479799725e03, 2.05107837782607147e03, 1.71204761263407058e03,
                                   8.81952221241769090e02, 2.98635138197400131e02, 6.61191906371416295e01,
                                   8.88314979438837594e00, 5.64188496988670089e-1, 2.15311535474403846e-8};
constexpr double kErfcMiddleD[] = {1.23033935480374942e03, 3.43936767414372164e03, 4.36261909014324716e03,
                                   3.29079923573345963e03, 1.62138957456669019e03, 5.37181101862009858e02,
                                   1.17693950891312499e02, 1.57449261107098347e01, 1.0};
// erfc(y) = e^-y^2 / y (1/sqrt(pi) - s N(s) / D(s)), s = 1/y^2, for y > 4.
constexpr double kErfcTailN[] = {6.58749161529837803e-4, 1.60837851487422766e-2, 1.25781726111229246e-1,
                                 3.60344899949804439e-1, 3.05326634961232344e-1, 1.63153871373020978e-2};
constexpr double kErfcTailD[] = {2.33520497626869185e-3, 6.05183413124413191e-2, 5.27905102951428412e-1,
                                 1.87295284992346725e00, 2.56852019228982242e00, 1.0};

// exp(-a^2 / 2) with a^2 split so that its rounding does not reach the
// exponent: a = b + (a - b), b a multiple of 1/16.
double exp_minus_half_square(double a) {
  const double b = std::trunc(a * 16) / 16;
  const double rest = (a - b) * (a + b);
  return trap_exp(-b * b / 2) * trap_exp(-rest / 2);
}

// 1 - Phi(a) = erfc(a / sqrt 2) / 2 for a / sqrt 2 > 0.46875.
double upper_normal_tail(double a) {
  const double y = a * kSqrtHalf;
  if (a * a / 2 > -kExpUnderflowArgument) return 0.0;
  double erfc;
  if (y <= 4) {
    erfc = exp_minus_half_square(a) * evaluate_polynomial(kErfcMiddleN, y) / evaluate_polynomial(kErfcMiddleD, y);
  } else {
    const double s = 1 / (y * y);
    const double r = s * evaluate_polynomial(kErfcTailN, s) / evaluate_polynomial(kErfcTailD, s);
    erfc = exp_minus_half_square(a) / y * (0.5641895835477563 - r);
  }
  return std::ldexp(erfc, -1);
}

// Normal quantile rationals: z = t N(t) / D(t) for a > 0.01, and
// z = t N(e) / D(e), e = 1/t, for 1e-16 <= a <= 0.01.
constexpr double kQuantileCentralN[] = {1.4756646266356057,  5.925858238891273,     9.637111483755039,
                                        7.49211095018492,    2.7105058550923484,    0.3520970859686887,
                                        -0.009765343555993782, -0.00277721532097554};
constexpr double kQuantileCentralD[] = {1.0,                 4.179765659174195,  7.122378078352754,
                                        5.9111117037624865,  2.3427914415920688, 0.3489616670616259,
                                        -0.006626745602106531, -0.0027753446158038358};
constexpr double kQuantileTailN[] = {1.0000221650526633, 71.73542647111188,  1544.2550698075547,
                                     14314.261547450029, 67015.61291683209,  167678.94655670822,
                                     213369.8298813788,  106898.19766984608, 0.013025793848314426};
constexpr double kQuantileTailD[] = {1.0,                70.56549427358352,  1467.2103448234418,
                                     12896.589513729163, 56674.57062691851,  132490.88540988244,
                                     156475.6174622056,  72440.7762615179};
constexpr double kSqrtTwoLogTwo = 1.1774100225154747;

// Newton's method on log Phi(z) = log p for p below 1e-16.
double far_lower_quantile(double p) {
  const double target = std::log(p);
  const double tolerance = 1e-12 * std::fabs(target);
  double z = -std::sqrt(-2 * target);
  for (int evaluation = 0; evaluation < 29; ++evaluation) {
    double log_lower, log_upper, log_density;
    if (log_normal_tails(z, &log_lower, &log_upper, &log_density) != 0) break;
    const double residual = log_lower - target;
    z -= residual * trap_exp(log_lower - log_density);
    if (std::fabs(residual) < tolerance) return z;
  }
  return -37.51776241585513;
}

// The Hastings approximation to the upper normal quantile of d
// (Abramowitz and Stegun 26.2.22).
double hastings_quantile(double d) {
  const double s = std::sqrt(-2 * std::log(d));
  return s - (0.27061 * s + 2.30753) / (1 + 0.99229 * s + 0.04481 * s * s);
}

}  // namespace

double normal_cdf(double x) {
  const double t = x * kSqrtHalf;
  if (std::fabs(t) <= 0.46875) {
    const double t2 = std::fabs(t) <= 4.2e-16 ? 0.0 : t * t;
    const double erf = t * evaluate_polynomial(kErfN, t2) / evaluate_polynomial(kErfD, t2);
    return std::ldexp(1 + erf, -1);
  }
  if (std::isnan(x)) return x;
  const double upper = upper_normal_tail(std::fabs(x));
  return x > 0 ? 1 - upper : upper;
}

int32_t normal_tail_ratio(double x, double* ratio) {
  if (x < 5) {
    double r = trap_exp(x * x / 2 + kLogSqrtTwoPi);
    if (x >= -10) r *= normal_cdf(-x);
    *ratio = r;
    return 0;
  }
  // Laplace's continued fraction (1/x) / (1 + b/(1 + 2b/(1 + 3b/(1 + ...)))),
  // b = 1/x^2, by the forward recurrence.
  const double b = 1 / (x * x);
  double a_prev = 0, a_cur = 1 / x, b_prev = 1, b_cur = 1;
  double estimate = a_cur / b_cur;
  for (int k = 1; k <= 100; ++k) {
    const double a_next = a_cur + k * b * a_prev;
    const double b_next = b_cur + k * b * b_prev;
    a_prev = a_cur;
    a_cur = a_next;
    b_prev = b_cur;
    b_cur = b_next;
    const double next = a_cur / b_cur;
    const bool settled = std::fabs(next - estimate) <= kSeriesTolerance * next;
    estimate = next;
    if (settled) {
      *ratio = estimate;
      return 0;
    }
  }
  *ratio = estimate;
  return 1;
}

int32_t log_normal_tails(double x, double* log_lower, double* log_upper, double* log_density) {
  const double density = -x * x / 2 - kLogSqrtTwoPi;
  *log_density = density;
  const double a = std::fabs(x);
  double tail;
  if (a >= 5) {
    double ratio;
    if (normal_tail_ratio(a, &ratio) != 0) return 1;
    tail = std::log(ratio) + density;
  } else {
    tail = std::log(a * kSqrtHalf > 0.46875 ? upper_normal_tail(a) : 1 - normal_cdf(a));
  }
  const double other = log1p_safe(-trap_exp(tail));
  *log_lower = x <= 0 ? tail : other;
  *log_upper = x <= 0 ? other : tail;
  return 0;
}

double normal_quantile(double p) {
  if (!(p >= 0 && p <= 1)) return make_missing_value(kMissingKindUncomputable);
  if (p == 0) return -37.64030867301702;
  if (p == 1) return 7.941345326170997;
  if (p < 1e-16) return far_lower_quantile(p);
  const double a = std::fmin(p, 1 - p);
  const double s2 = -2 * std::log(a);
  const double s = std::sqrt(s2);
  // Near a = 1/2, t = s - sqrt(2 log 2) is formed as (s^2 - 2 log 2) /
  // (s + sqrt(2 log 2)) with s^2 - 2 log 2 = -2 log(2a), which keeps its
  // relative accuracy.
  const double t = a > 0.25 ? -2 * log1p_safe(2 * a - 1) / (s + kSqrtTwoLogTwo) : s - kSqrtTwoLogTwo;
  double z;
  if (a > 0.01) {
    z = t * evaluate_polynomial(kQuantileCentralN, t) / evaluate_polynomial(kQuantileCentralD, t);
  } else {
    const double e = 1 / t;
    z = t * evaluate_polynomial(kQuantileTailN, e) / evaluate_polynomial(kQuantileTailD, e);
  }
  return p > 0.5 ? z : -z;
}

double chi2_upper_tail(double x, int32_t df) { return chi2_upper_tail_real(x, df); }

double chi2_upper_tail_real(double x, double df) {
  double lower, upper, density;
  if (incgamma(std::ldexp(x, -1), std::ldexp(df, -1), &lower, &upper, &density) != 0)
    return make_missing_value(kMissingKindUncomputable);
  return upper;
}

double f_upper_tail(double x, double df1, double df2) {
  if (!(x >= 0 && df1 > 0 && df2 > 0)) return -1;
  if (x == 0) return 1;
  const double y = df2 / (x * df1 + df2);
  if (y == 0) return 0;
  double probability, density;
  if (incbeta(y, std::ldexp(df2, -1), std::ldexp(df1, -1), &probability, &density) != 0) return -2;
  return probability;
}

int32_t chi2_quantile(double p, double df, double* quantile) {
  if (!(p >= 0 && p < 0.9999999999999 && df > 0 && df < 1e14)) return 1;
  if (p == 0) {
    *quantile = 0;
    return 0;
  }
  const double b = df / 2;
  const double d = std::fmin(p, 1 - p);
  // Start: the Wilson-Hilferty cube of a normal quantile, or the small-p
  // form x = (p Gamma(b + 1))^(1/b).
  const double z = p < 0.5 ? -hastings_quantile(d) : hastings_quantile(d);
  const double w = 1 - 1 / (9 * b) + z / std::sqrt(9 * b);
  double x = w > 0 ? b * w * w * w : trap_exp((log_gamma(b) + std::log(b * p)) / b);
  if (x <= kSmallestNormal) x = b;
  const double tolerance = 1e-7 * d;
  for (int evaluation = 0; evaluation < 11; ++evaluation) {
    double lower, upper, density;
    if (x <= kSmallestNormal || incgamma(x, b, &lower, &upper, &density) != 0) return 1;
    if (upper == 0 || density == 0) {
      x /= 2;
      continue;
    }
    if (lower == 0) {
      x *= 2;
      continue;
    }
    if (lower == 1) return 1;
    const double gap = p - lower;
    if (p < 0.2) {
      x *= trap_pow(p / lower, (lower / x) / density);  // Newton in log x on log P
    } else if (p > 0.8) {
      x -= log1p_safe(-gap / (1 - lower)) * (1 - lower) / density;  // Newton on log Q
    } else {
      x += gap / (density + (std::fmax(b - 1, 0.0) / x - 1) * 0.5 * gap);  // Halley
    }
    if (std::fabs(gap) <= tolerance) {
      *quantile = 2 * x;
      return 0;
    }
  }
  return 1;
}

int32_t f_quantile(double p, double df1, double df2, double* quantile) {
  *quantile = f_upper_quantile(1 - p, df1, df2);
  return *quantile < 0 ? 1 : 0;
}

double f_upper_quantile(double a, double df1, double df2) {
  if (!(df2 > 0 && df1 > 0 && a > 0 && a <= 1)) return -1;
  double d;
  if (beta_quantile(a, std::ldexp(df2, -1), std::ldexp(df1, -1), &d) != 0) return -1;
  if (d == 0) return kLargestDouble;
  return df2 * (1 - d) / (df1 * d);
}

int32_t beta_quantile(double p, double a, double b, double* quantile) {
  if (!(p >= 0 && p <= 1 && a > 0 && b > 0)) {
    *quantile = -1;
    return 1;
  }
  if (p == 0 || p == 1) {
    *quantile = p;
    return 0;
  }
  const bool reflect = p > 0.5;
  if (reflect) {
    p = 1 - p;
    const double swap = a;
    a = b;
    b = swap;
  }
  const double z = hastings_quantile(p);
  double x;
  const bool halley = a > 1 && b > 1;
  if (halley) {
    // The start of algorithm AS 109.
    const double s = 1 / (2 * b - 1);
    const double u = 1 / (2 * a - 1);
    const double h = 2 / (s + u);
    const double r = (z * z - 3) / 6;
    const double w = z * std::sqrt(r + h) / h - (s - u) * (0.8333 + r - 0.6666 / h);
    x = a / (a + b * trap_exp(2 * w));
  } else {
    x = a / (a + b) - z * std::sqrt(a * b / ((a + b) * (a + b + 1)));
    if (x < 1e-9) x = trap_exp(std::log(p) / a);
  }
  *quantile = -1;
  for (int evaluation = 0; evaluation < 30; ++evaluation) {
    double probability, density;
    if (incbeta(x, a, b, &probability, &density) != 0) return 1;
    const double gap = probability - p;
    double next;
    if (density < 5.562684646268004e-305) {
      next = probability > p ? 0.0 : 1.0;
    } else if (halley) {
      next = x - gap / (density + ((a - 1) / x - (b - 1) / (1 - x)) * 0.5 * (-gap));
    } else {
      next = x - gap / density;
    }
    if (next >= 1) next = (x + 1) / 2;
    if (next <= 0) next = x / 2;
    x = next;
    if (std::fabs(gap) < 1e-7 * p) {
      *quantile = reflect ? 1 - x : x;
      return 0;
    }
  }
  return 1;
}
