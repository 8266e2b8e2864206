// The variance of the GAMMA frailty: the theta whose marginal log
// likelihood is largest. With S = 1/theta, F the minimised penalised
// objective at theta and D_i the (weighted) events of frailty i, n_i their
// integer part, the negated marginal log likelihood is
//   F - q (S + S log S) - sum_i sum_{k < n_i} log(S + k) + sum_i (S + D_i) log(S + D_i).
// The search brackets its minimum (three variances, the middle one lowest:
// downhill by parabolic extrapolation, uphill by halving toward the lower
// start) and narrows the bracket by golden sections until PCONV= (relative)
// or ABSPCONV= (absolute) is met. Every value costs one inner fit; every
// value counts as an outer iteration, up to MAXITER.
#include <cmath>

#include "extmodels/frailty_fit.h"
#include "missing_values.h"
#include "optimizer_records.h"

namespace {

constexpr double kGolden = 1.618034;
constexpr double kGoldenShort = 0.381966;
constexpr double kGoldenLong = 0.618034;
constexpr double kMagnificationLimit = 100.0;
constexpr double kSmallestDenominator = 1e-20;
// Below this mean magnitude the variances are compared absolutely.
constexpr double kTinyVariance = 1e-12;
constexpr double kStartVariance = 1.0;
constexpr double kStartPartner = 1e-4;

enum SearchResult : int32_t {
  kSearchDone = 0,
  kSearchIterationLimit = 1,
  kSearchFailed = 2,
  kSearchConvergedContracting = 3,
};

// Change marks: relative, absolute (tiny variances), ABSPCONV.
enum ChangeMark : int32_t {
  kMarkRelative = 0,
  kMarkAbsolute = 1,
  kMarkAbspconv = 2,
};

// The optimizer's statuses that leave no usable solution.
bool run_failed(int32_t status) { return status >= kRunInconsistentConstraints && status <= kRunInternalFailure; }

double failed_value() { return make_missing_value(kMissingOrdinary); }
bool value_failed(double v) { return !std::isfinite(v); }

double evaluate_gamma_theta(ProcedureState* state, double theta) {
  RandomEffectSpec* spec = state->settings.random_spec;
  spec->theta = theta;
  const double s = spec->inv_theta = 1.0 / theta;
  if (run_frailty_inner_fit(state) != 0) return failed_value();
  if (run_failed(run_frailty_optimizer(state))) return failed_value();
  double value = spec->objective - spec->frailty_count * (s + s * std::log(s));
  for (int32_t i = 0; i < spec->frailty_count; ++i) {
    const double d = spec->level_events[i];
    const auto events = static_cast<int64_t>(d);
    for (int64_t k = 0; k < events; ++k) value -= std::log(s + static_cast<double>(k));
    value += (s + d) * std::log(s + d);
  }
  spec->theta_estimate = theta;
  spec->marginal_loglik = -value;
  if (state->settings.bayes == nullptr && !state->settings.noprint && state->settings.itprint) write_frailty_history_row(&state->settings);
  return value;
}

struct Search {
  ProcedureState* state;
  RandomEffectSpec* spec;
  double a, b, c;
  double fa, fb, fc;
  bool converged = false;
  int32_t mark = kMarkRelative;

  // The value at theta, counted: kSearchDone, or the stage's early result.
  int32_t value(double theta, double* f) {
    *f = evaluate_gamma_theta(state, theta);
    if (value_failed(*f)) return kSearchFailed;
    ++spec->outer_iteration;
    return spec->outer_iteration > state->settings.maxiter ? kSearchIterationLimit : kSearchDone;
  }

  // The convergence tests on two variances (golden sections), or on two
  // values under ABSPCONV in the bracket stage.
  bool variances_close(double x, double y, double fx, double fy, bool on_values) {
    const bool absolute_given = !is_missing(spec->abspconv);
    if (absolute_given) {
      const double difference = on_values ? std::fabs(fx - fy) : std::fabs(x - y);
      if (spec->abspconv > difference) {
        mark = kMarkAbspconv;
        return true;
      }
      return false;
    }
    const double x_size = on_values ? fx : x, y_size = on_values ? fy : y;
    if ((std::fabs(x_size) + std::fabs(y_size)) / 2 < kTinyVariance && spec->pconv > std::fabs(x - y)) {
      mark = kMarkRelative;
      return true;
    }
    if (spec->pconv > std::fabs(x - y) / (std::fabs(x) + std::fabs(y))) {
      mark = kMarkAbsolute;
      return true;
    }
    return false;
  }

  // The golden sections narrow the bracket by a constant ratio: each
  // width, measured as the convergence test measures it, goes to the
  // progress note's estimate of the iterations left.
  void record_width(double x, double y) {
    const bool absolute = !is_missing(spec->abspconv);
    const double width = absolute ? std::fabs(x - y) : std::fabs(x - y) / (std::fabs(x) + std::fabs(y));
    record_variance_change(spec, width, absolute ? spec->abspconv : spec->pconv);
  }

  int32_t bracket();
  int32_t minimize(double* best);
};

int32_t Search::bracket() {
  if (int32_t r = value(a, &fa); r != kSearchDone) return r;
  if (int32_t r = value(b, &fb); r != kSearchDone) return r;
  if (a > b) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  if (fb > fa) {
    // Uphill: halve toward a.
    c = (a + b) / 2;
    if (int32_t r = value(c, &fc); r != kSearchDone) return r;
    while (fc > fa) {
      if (variances_close(a, c, fa, fc, true)) {
        converged = true;
        return kSearchConvergedContracting;
      }
      std::swap(b, c);
      std::swap(fb, fc);
      c = (a + b) / 2;
      if (int32_t r = value(c, &fc); r != kSearchDone) return r;
    }
    std::swap(b, c);
    std::swap(fb, fc);
    return kSearchDone;
  }
  // Downhill: expansion with parabolic extrapolation.
  c = b + kGolden * (b - a);
  if (int32_t r = value(c, &fc); r != kSearchDone) return r;
  while (fb > fc) {
    const double r = (b - a) * (fb - fc), s = (b - c) * (fb - fa);
    const double d = std::copysign(std::max(std::fabs(s - r), kSmallestDenominator), s - r > 0 ? 1.0 : -1.0);
    double u = b - ((b - c) * s - (b - a) * r) / (2 * d);
    const double u_limit = b + kMagnificationLimit * (c - b);
    double fu = 0;
    if ((b - u) * (u - c) > 0) {
      if (int32_t status = value(u, &fu); status != kSearchDone) return status;
      if (fu < fc) {
        a = b, fa = fb;
        b = u, fb = fu;
        return kSearchDone;
      }
      if (fu > fb) {
        c = u, fc = fu;
        return kSearchDone;
      }
      u = c + kGolden * (c - b);
      if (int32_t status = value(u, &fu); status != kSearchDone) return status;
    } else if ((c - u) * (u - u_limit) > 0) {
      if (int32_t status = value(u, &fu); status != kSearchDone) return status;
      if (fu < fc) {
        b = c, fb = fc;
        c = u, fc = fu;
        u = c + kGolden * (c - b);
        if (int32_t status = value(u, &fu); status != kSearchDone) return status;
      }
    } else if ((u - u_limit) * (u_limit - c) >= 0) {
      u = u_limit;
      if (int32_t status = value(u, &fu); status != kSearchDone) return status;
    } else {
      u = c + kGolden * (c - b);
      if (int32_t status = value(u, &fu); status != kSearchDone) return status;
    }
    a = b, fa = fb;
    b = c, fb = fc;
    c = u, fc = fu;
  }
  return kSearchDone;
}

int32_t Search::minimize(double* best) {
  double x0 = a, x3 = c, x1 = 0, x2 = 0, f1 = 0, f2 = 0;
  if (std::fabs(c - b) > std::fabs(b - a)) {
    x1 = b, f1 = fb;
    x2 = b + kGoldenShort * (c - b);
    if (int32_t r = value(x2, &f2); r != kSearchDone) return r;
  } else {
    x2 = b, f2 = fb;
    x1 = b - kGoldenShort * (b - a);
    if (int32_t r = value(x1, &f1); r != kSearchDone) return r;
  }
  bool limit = false;
  while (!variances_close(x1, x2, f1, f2, false)) {
    record_width(x1, x2);
    int32_t r = kSearchDone;
    if (f1 > f2) {
      x0 = x1;
      x1 = x2;
      x2 = kGoldenLong * x1 + kGoldenShort * x3;
      f1 = f2;
      r = value(x2, &f2);
    } else {
      x3 = x2;
      x2 = x1;
      x1 = kGoldenLong * x2 + kGoldenShort * x0;
      f2 = f1;
      r = value(x1, &f1);
    }
    if (r == kSearchFailed) return r;
    if (r == kSearchIterationLimit) {
      limit = true;
      break;
    }
  }
  if (!limit) converged = true;
  *best = f1 < f2 ? x1 : x2;
  return limit ? kSearchIterationLimit : kSearchDone;
}

}  // namespace

int32_t search_gamma_theta(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  const double initial = is_missing(spec->initial_variance) ? kStartVariance : spec->initial_variance;
  Search search{state, spec, initial, initial == kStartPartner ? kStartVariance : kStartPartner, 0, 0, 0, 0};
  double best = failed_value();
  int32_t result = search.bracket();
  if (result == kSearchDone) result = search.minimize(&best);
  spec->change_mark = search.mark;
  if (search.converged) return 0;
  // Stopped early: the best variance the golden sections found stands.
  if (!is_missing(best)) {
    spec->theta = best;
    spec->inv_theta = 1.0 / best;
  }
  return result == kSearchFailed ? 2 : 1;
}
