// The gamma request. Shapes below 1 are worked on at a' = a + 1 and brought
// back with P(a, x) = P(a', x) + f(a', x), Q(a, x) = Q(a', x) - f(a', x),
// f(a, x) = f(a', x) a / x (f the density), so every method runs where it
// converges well. The tail not computed directly is log(1 - e^(other tail)).
#include "numeric/gamma_distribution_request.h"

#include <algorithm>
#include <cmath>

#include "distributions.h"
#include "numeric/monotone_root.h"
#include "numeric/vector_quadrature.h"
#include "special_functions.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

constexpr double kRequestToleranceFloor = 8.881784197001256e-16;
constexpr double kTailToleranceFloor = 5.551115123125785e-16;
// Divided by the tolerance in use to give the smallest argument_floor: at the tolerance floor of
// 8.9e-16 that is about 2.5e-290.
constexpr double kArgumentFloorNumerator = 2.225073858507202e-305;
constexpr double kSmallestNormal = 2.225073858507202e-308;
// log(0) stands as this value where a log tail is exactly 0 in the double
// range (a tail of probability 1 on the other side).
constexpr double kLogOfZero = -1.3407807929943e154;
constexpr double kSmallestShape = 1e-9;
constexpr double kAsymptoticRatio = 100.0;
constexpr int kAsymptoticTerms = 100;
constexpr int kAsymptoticFallbackTerms = 99;
constexpr double kAsymptoticStop = 1e-12;
constexpr double kNormalShape = 1e9;
constexpr int32_t kSeriesTerms = 2000;
// A fraction that stops only at its last allowed step counts as failed.
constexpr int32_t kFractionSteps = 999;
// This is 1 - 1.0537e-8. The secant method refuses larger p, where 1 - p has lost digits.
constexpr double kLargestLowerProbability = 0.9999999894632878;
constexpr int kBracketSteps = 50;
constexpr int kSecantSteps = 70;
constexpr double kSecantStop = 1.053671212772351e-8;
constexpr double kRootValueTolerance = 1.053671212772351e-8;
constexpr double kRootClosenessTolerance = 1e-13;
constexpr int32_t kQuadratureRefinements = 30;
constexpr double kEulerNumber = 2.718281828459045;
constexpr int32_t kLowestExponent = -2147483647;
constexpr int32_t kIntegrandFailed = 1;

// Stored in method_code for the last method tried. The asymptotic expansion shares kUpperFraction,
// and the quadrature sets no code, so after a fallback the code still names the method that
// failed.
enum MethodCode : int32_t { kPowerSeries = 0, kNormal = 2, kUpperFraction = 3, kLowerFraction = 4 };

// log(1 - e^t) for a log tail t <= 0, with log 0 standing as kLogOfZero.
double other_log_tail(double t) {
  const double u = -trap_exp(t);
  return u == -1.0 ? kLogOfZero : log1p_safe(u);
}

double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// The asymptotic expansion of the upper tail for x much larger than a:
// Q(a, x) ~ x^(a-1) e^-x / Gamma(a) (1 + sum_i (a-1)(a-2)...(a-i) / x^i).
// Returns the number of terms used.
int asymptotic_upper_tail(GammaDistributionRequest* r) {
  const double a = r->shape;
  const double x = r->argument;
  double t = 1.0;
  double s = 0.0;
  int i = 1;
  for (; i <= kAsymptoticTerms; ++i) {
    // t carries (1-a)(2-a)...(i-a) / x^i, whose sign is off by (-1)^i; the next line puts it
    // right. With a = 3, x = 300 the sum gains 2/300, then 2/90000, and the third factor is 0, so
    // the loop stops at i = 3. A loop that never settles leaves i at 101.
    t *= (i - a) / x;
    s += (i % 2 == 0 ? t : -t);
    if (std::fabs(t) <= kAsymptoticStop * std::fabs(s)) break;
  }
  // The log density is also the log of the expansion's leading factor; s leaves out the leading 1,
  // which log1p_safe adds back.
  const double lead = (a - 1) * std::log(x) - x - log_gamma(a);
  r->log_upper_tail = s == -1.0 ? kLogOfZero : lead + log1p_safe(s);
  r->log_lower_tail = other_log_tail(r->log_upper_tail);
  r->log_density = lead;
  r->method_code = kUpperFraction;
  return i;
}

int32_t request_log_tails(GammaDistributionRequest* r, double tolerance) {
  const double x = r->argument;
  const double a = r->shape;
  // Written as negations so that a NaN argument or shape is refused too.
  if (!(x >= 0) || !(a > kSmallestShape)) return 1;
  if (x == 0) {
    r->log_lower_tail = -kLargestDouble;
    r->log_upper_tail = 0.0;
    // At x = 0 the density is 0 for a > 1, infinite for a < 1 and exactly 1 for a = 1; the largest
    // double stands for infinity in the logs.
    r->log_density = a > 1 ? -kLargestDouble : a < 1 ? kLargestDouble : 0.0;
    return 0;
  }
  r->request_tolerance = std::max(tolerance, kTailToleranceFloor);
  int32_t status;
  if (x / a >= kAsymptoticRatio && a >= 0.5) {
    // A count of 99 or more means the terms settled too late or not at all, and the quadrature
    // then overwrites the tails and the density.
    status = asymptotic_upper_tail(r) >= kAsymptoticFallbackTerms ? gamma_upper_tail_by_quadrature(r) : 0;
  } else {
    status = gamma_log_tails(r);
    if (status != 0) status = gamma_upper_tail_by_quadrature(r);
  }
  // A positive log tail would be a probability above 1, so it counts as a failure even when the
  // method reported success.
  if (status != 0 || r->log_lower_tail > 0 || r->log_upper_tail > 0) return 1;
  return 0;
}

int32_t request_log_density(GammaDistributionRequest* r) {
  const double x = r->argument;
  const double a = r->shape;
  if (!(x >= 0) || !(a > 0)) return 1;
  if (x > 0) {
    r->log_density = gamma_log_density(a, x);
  } else {
    // Returns 0 even when the density is set to missing; callers must look at the value, not just
    // the status.
    r->log_density = a == 1 ? 0.0 : make_missing_value(kMissingKindUncomputable);
  }
  return 0;
}

// F = log P - log Q, the logit of P, at x; false when the tails fail.
bool logit_at(GammaDistributionRequest* r, double x, double tolerance, double* f) {
  // Leaves x and both log tails in the request. The bracketing loop of quantile_by_secant reads
  // log_lower_tail from there, so it always belongs to the point tried last.
  r->argument = x;
  if (request_log_tails(r, tolerance) != 0) return false;
  *f = r->log_lower_tail - r->log_upper_tail;
  return true;
}

int32_t quantile_by_secant(GammaDistributionRequest* r, double tolerance) {
  const double a = r->shape;
  const double p = r->lower_probability;
  if (!(a > kSmallestShape) || !(p > 0) || p > kLargestLowerProbability) return 1;
  const double z = normal_quantile(p);
  // The normal approximation with mean a and variance a, kept at 1 or more. For a = 4, p = 0.5 the
  // start is 4 and 1/16 + 1 is raised to a growth factor of 1.5; for a = 0.1 the start is 1 and 11
  // is cut to 3.
  double x = std::max(z * std::sqrt(a) + a, 1.0);
  r->growth_factor = clamp(1 / (a * x) + 1, 1.5, 3.0);
  r->shrink_factor = std::min(0.9, 1 / r->growth_factor);
  const double target = std::log(p / (1 - p));
  const double log_p = std::log(p);
  double f;
  if (!logit_at(r, x, tolerance, &f)) return 1;
  // Bracket: step down while log P lies above log p, then up while below;
  // the last two points tried start the secant.
  double c = x;
  double fc = f;
  int steps = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const double factor = pass == 0 ? r->shrink_factor : r->growth_factor;
    // After a downward pass that ends below p, the upward pass steps back over it, so the last two
    // points enclose the target or the last one hits it. Both passes share the limit of 50 steps.
    while (pass == 0 ? r->log_lower_tail > log_p : r->log_lower_tail < log_p) {
      if (++steps > kBracketSteps) return 1;
      c = x;
      fc = f;
      x *= factor;
      if (!(x >= 0) || !logit_at(r, x, tolerance, &f)) return 1;
    }
  }
  // Neither pass moved: the starting point already has log P equal to log p.
  if (steps == 0) {
    r->argument = x;
    return 0;
  }
  double m = x;
  double fm = f;
  for (int step = 0; step < kSecantSteps; ++step) {
    // The two logits are practically equal, so the quotient below could divide by zero or
    // overflow; the current point is taken as the answer.
    if (std::fabs(fc - fm) <= std::max(2.0, std::fabs(target - fm)) * kSmallestNormal) {
      r->argument = m;
      return 0;
    }
    // A secant step in log x, which keeps the iterate positive. With m = 2, fm = -1, c = 8, fc = 1
    // and target 0, the exponent is log(4) / 2 and next is 4.
    const double next = m * std::exp((std::log(c) - std::log(m)) * (target - fm) / (fc - fm));
    if (!(next >= kSmallestNormal)) return 1;
    double fn;
    if (!logit_at(r, next, tolerance, &fn)) return 1;
    // The tails in the request were just computed at next, so the returned argument and tails
    // agree. argument_floor keeps the test from becoming too strict for tiny arguments.
    if (std::fabs(m - next) < std::max(std::fabs(next), r->argument_floor) * kSecantStop) {
      r->argument = next;
      return 0;
    }
    // The older point is dropped whichever side of the target it lies on, so the bracket is not
    // kept from here on.
    c = m;
    fc = fm;
    m = next;
    fm = fn;
  }
  r->argument = m;
  return 1;
}

struct RootContext {
  GammaDistributionRequest* request;
  double tolerance;
};

int32_t gamma_root_start(MonotoneRootProblem* problem) {
  const GammaDistributionRequest* r = static_cast<RootContext*>(problem->user_record)->request;
  const double a = r->shape;
  const double z = normal_quantile(r->upper_probability);
  // The quantile is taken of the upper probability, so its sign is reversed: q = 0.025 and a = 100
  // give z near -1.96 and a start near 119.6.
  problem->start_point = std::max(a - z * std::sqrt(a), 1.0);
  problem->growth_factor = clamp(1 / (a * problem->start_point) + 1, 1.5, 3.0);
  problem->shrink_factor = std::min(0.9, 1 / problem->growth_factor);
  return 0;
}

// Leaves log Q at the trial point in the value slot (the request's
// log_upper_tail).
int32_t gamma_root_evaluate(MonotoneRootProblem* problem) {
  const RootContext* context = static_cast<RootContext*>(problem->user_record);
  context->request->argument = problem->trial_point;
  return request_log_tails(context->request, context->tolerance);
}

int32_t quantile_by_root(GammaDistributionRequest* r, double tolerance) {
  const double q = r->upper_probability;
  if (!(q > 0 && q < 1) || !(r->shape > kSmallestShape)) {
    r->argument = make_missing_value(kMissingKindUncomputable);
    return 1;
  }
  RootContext context{r, tolerance};
  MonotoneRootProblem problem{};
  // The solver gets log q through value_slot, so this must be stored before the solve; each
  // evaluation then writes its own log Q to the same place.
  r->log_upper_tail = std::log(q);
  problem.target_scale = 2;
  problem.step_kind = 2;
  problem.value_tolerance = kRootValueTolerance;
  problem.closeness_tolerance = kRootClosenessTolerance;
  problem.value_slot = &r->log_upper_tail;
  problem.lower_limit = 0;
  problem.user_record = &context;
  problem.start_routine = &gamma_root_start;
  problem.evaluate_routine = &gamma_root_evaluate;
  if (solve_monotone_root(&problem) != 0) {
    r->argument = make_missing_value(kMissingKindUncomputable);
    return 1;
  }
  r->argument = problem.trial_point;
  return 0;
}

// The integrand of the quadrature fallback: t^(a'-1) e^-t carried as
// e^(s - exponent), s = (a' - 1) log t - t, the exponent raised to trunc(s)
// whenever s exceeds it so that the values stay near 1.
int32_t gamma_tail_integrand(double t, double /*weight*/, double* out, QuadratureProblem* problem) {
  QuadratureSettings& settings = *problem->settings;
  const GammaDistributionRequest* r = static_cast<GammaDistributionRequest*>(settings.integrand_data);
  const double s = r->shape_offset * std::log(t) - t;
  // Keeps the cast to int32_t below in range and also catches t = 0, where the logarithm makes s
  // infinite or NaN.
  if (!(std::fabs(s) <= 2147483647.0)) {
    settings.status = kIntegrandFailed;
    return 1;
  }
  // The first value always sets the exponent, since it starts at the lowest integer. For s = -10.4
  // it becomes -10 and the output is e^-0.4; a later s = -8.7 raises it to -8. Outputs therefore
  // stay below e.
  if (s > settings.running_exponent) settings.running_exponent = static_cast<int32_t>(std::trunc(s));
  out[0] = trap_exp(s - settings.running_exponent);
  return 0;
}

}  // namespace

int32_t gamma_log_tails(GammaDistributionRequest* r) {
  const double a = r->shape;
  const double x = r->argument;
  const double eps = r->request_tolerance;
  const double g = a < 1 ? a + 1 : a;
  r->shape_offset = g - 1;
  const double l = gamma_log_density(g, x);
  // Chooses the tail computed directly: the lower one up to x = g or for x up to 1, otherwise the
  // upper one.
  const bool lower = g >= x || x <= 1;
  // Taken only for shapes from 1e9 and x close to g; at g = 1e9 the allowed distance is about
  // 2.002e7.
  if (g >= kNormalShape && std::fabs(x - g) <= 0.7 * std::sqrt(g) + 0.02 * g) {
    // Wilson-Hilferty: (x/g)^(1/3) is nearly normal.
    r->method_code = kNormal;
    r->log_density = l;
    const double z = (std::cbrt(x / g) - 1 + 1 / (9 * g)) * std::sqrt(9 * g);
    double log_density_z;
    // The density of z is discarded: log_density already holds that of the gamma variable.
    return log_normal_tails(z, &r->log_lower_tail, &r->log_upper_tail, &log_density_z);
  }
  double d = 0;
  bool converged;
  if (lower && g >= kNormalShape) {
    r->method_code = kLowerFraction;
    converged = gamma_large_shape_lower_fraction(g, x, eps, kFractionSteps, &d);
  } else if (lower) {
    r->method_code = kPowerSeries;
    converged = gamma_lower_series(g, x, eps, kSeriesTerms, &d);
    // The series may run out of terms, and the fraction then gets a second try at the same tail.
    if (!converged) {
      r->method_code = kLowerFraction;
      converged = gamma_large_shape_lower_fraction(g, x, eps, kFractionSteps, &d);
    }
  } else {
    r->method_code = kUpperFraction;
    converged = gamma_upper_fraction(g, x, eps, kFractionSteps, &d);
  }
  if (!converged) return 1;
  r->method_estimate = d;
  double tail;
  // d is the tail at g divided by the density at g, so moving back to shape a adds 1 to a lower
  // ratio and takes 1 from an upper one: 0.25 becomes 1.25, and 1.25 becomes 0.25. An upper ratio
  // of 1 or less would leave no positive probability.
  if (a < 1) {
    if (lower) {
      tail = d == -1.0 ? kLogOfZero : l + log1p_safe(d);
    } else {
      if (d <= 1) return 1;
      tail = l + std::log(d - 1);
    }
    r->log_density = std::log(a) - std::log(x) + l;
  } else {
    if (d <= 0) return 1;
    tail = l + std::log(d);
    r->log_density = l;
  }
  if (lower) {
    r->log_lower_tail = tail;
    r->log_upper_tail = other_log_tail(tail);
  } else {
    r->log_upper_tail = tail;
    r->log_lower_tail = other_log_tail(tail);
  }
  return 0;
}

int32_t gamma_upper_tail_by_quadrature(GammaDistributionRequest* r) {
  const double a = r->shape;
  const double x = r->argument;
  const double g = a < 1 ? a + 1 : a;
  r->shape_offset = g - 1;
  QuadratureSettings settings{};
  settings.tolerance = r->request_tolerance;
  settings.lower = x;
  settings.mode = 2;
  settings.relative_error = 1;
  settings.max_refinements = kQuadratureRefinements;
  settings.initial_step = 1 / std::max(1.0, std::log(g));
  const double mode = std::max(g - 1, 0.0);
  // Centres the rule on the integrand's peak g - 1, or just past x when the peak lies outside the
  // range. For g = 4, x = 2 gives 3 and x = 10 gives 12.5.
  settings.centre = x > mode ? x * (1 + 1 / g) : mode;
  settings.exponent_base = kEulerNumber;
  settings.rescale = 1;
  settings.reference_exponent = kLowestExponent;
  settings.running_exponent = kLowestExponent;
  settings.integrand_data = r;
  double work[6];
  QuadratureProblem problem{};
  problem.settings = &settings;
  problem.dimension = 1;
  problem.work = work;
  problem.integrand = &gamma_tail_integrand;
  r->integral_settings = &settings;
  const int32_t status = integrate_vector_function(&problem);
  // The settings live on this stack frame, so the request must not keep the pointer after the
  // return.
  r->integral_settings = nullptr;
  if (status != kQuadratureConverged && status != kQuadratureNodeOnRangeEnd) return 1;
  // Puts back the exponent the integrand took out, then divides by Gamma(g) in logs to turn the
  // integral into a probability.
  double log_q = settings.running_exponent + std::log(problem.estimate[0]) - log_gamma(g);
  if (a < 1) {
    const double l = gamma_log_density(g, x);
    // Q(a, x) is the difference Q(g, x) - f(g, x), so its logarithm exists only when log_q lies
    // above l.
    if (log_q <= l) return 1;
    log_q = std::min(0.0, log_q + log1p_safe(-trap_exp(l - log_q)));
    r->log_density = std::log(a) - std::log(x) + l;
  } else {
    r->log_density = gamma_log_density(g, x);
  }
  r->log_upper_tail = log_q;
  r->log_lower_tail = other_log_tail(log_q);
  return 0;
}

int32_t evaluate_gamma_distribution(GammaDistributionRequest* request) {
  const uint32_t flags = request->request_flags;
  // Accepts combinations of the four lowest bits, at least one of them set.
  if (flags == 0 || flags >= 16) return 1;
  const double tolerance = std::max(request->request_tolerance, kRequestToleranceFloor);
  request->request_tolerance = tolerance;
  request->argument_floor = std::max(request->argument_floor, kArgumentFloorNumerator / tolerance);
  int32_t status = 0;
  // A quantile flag takes precedence over the tail and density flags, and the secant over the root
  // solver.
  if (flags & kGammaQuantileBySecant) {
    status = quantile_by_secant(request, tolerance);
  } else if (flags & kGammaQuantileByRoot) {
    status = quantile_by_root(request, tolerance);
  } else {
    if (flags & kGammaLogTails) status = request_log_tails(request, tolerance);
    // Runs after the tails, and only if they succeeded, so its log_density replaces the one they
    // stored.
    if (status == 0 && (flags & kGammaLogDensity)) status = request_log_density(request);
  }
  request->request_flags = flags;
  return status;
}
