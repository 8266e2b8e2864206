// Monotone root finder: bracket the target by repeated multiplication of
// the point, then secant steps (in x or in log x) between the two ends, each
// new point replacing the end on its side, with an optional bisection
// safeguard.
#include "numeric/monotone_root.h"

#include <cmath>

#include "special_functions.h"
#include "uncomputable_value.h"

namespace {

constexpr double kMinimumTolerance = 1.053671212772351e-8;
// These bounds keep the logit of an evaluated value finite: a probability of 0 or 1, or a log tail
// of 0, would make it infinite and the secant slope useless.
constexpr double kSmallestProbability = 1.110223024625157e-16;
constexpr double kLargestProbability = 0.999999999;
constexpr double kLargestLogProbability = -2.220446049250314e-16;
constexpr int kMaximumSteps = 70;

// Every form gives log(P / (1 - P)) for the lower tail P. For P = 0.9 that is log 9, about 2.197,
// from 0.9 on scale 0, log 0.9 on scale 1 and log 0.1 on scale 2.
bool scale_value(uint32_t scale, double v, double* scaled) {
  switch (scale) {
    case 0:
      *scaled = std::log(v / (1 - v));
      return true;
    case 1:
      *scaled = v - std::log(-expm1_safe(v));
      return true;
    case 2:
      *scaled = std::log(-expm1_safe(v)) - v;
      return true;
    default:
      return false;
  }
}

double clamp_value(uint32_t scale, double v) {
  if (scale == 0) return std::fmin(kLargestProbability, std::fmax(kSmallestProbability, v));
  return std::fmin(kLargestLogProbability, v);
}

class RootSearch {
 public:
  explicit RootSearch(MonotoneRootProblem& p) : p_(p) {}

  int32_t run();

 private:
  enum class Evaluation { kFailed, kWithinTolerance, kBelow, kAbove, kEqual };

  // Evaluates at the point; records the value in current_*.
  Evaluation evaluate(double point);
  int32_t succeed(double root) {
    p_.trial_point = root;
    p_.root_status = 0;
    return 0;
  }
  int32_t fail(int32_t status) {
    p_.root_status = status;
    return 1;
  }
  void take_end(bool below, double point) {
    if (below) {
      p_.below_point = point;
      p_.below_value = p_.current_value;
      p_.below_scaled = p_.current_scaled;
    } else {
      p_.above_point = point;
      p_.above_value = p_.current_value;
      p_.above_scaled = p_.current_scaled;
    }
    newest_below_ = below;
  }
  int32_t bracket();
  int32_t secant_steps();

  MonotoneRootProblem& p_;
  bool newest_below_ = false;
};

// The routine writes its result where the target stood on entry, which is why run copies the
// target before the first evaluation.
RootSearch::Evaluation RootSearch::evaluate(double point) {
  p_.trial_point = point;
  if (p_.evaluate_routine(&p_) != 0) return Evaluation::kFailed;
  p_.current_value = clamp_value(p_.target_scale, *p_.value_slot);
  scale_value(p_.target_scale, p_.current_value, &p_.current_scaled);
  const double tolerance = p_.value_tolerance;
  // A probability is compared directly: a target of 0.05 with tolerance 1e-6 accepts a gap below
  // 5e-8. Log tails are compared by logit, with a floor of 1 because a tail near one half has a
  // logit near 0.
  const bool within =
      p_.target_scale == 0
          ? std::fabs(p_.current_value - p_.target_value) < std::fabs(p_.target_value) * tolerance
          : std::fabs(p_.current_scaled - p_.target_scaled) < std::fmax(1.0, std::fabs(p_.target_scaled)) * tolerance;
  if (within) {
    p_.done = 1;
    return Evaluation::kWithinTolerance;
  }
  if (p_.current_scaled == p_.target_scaled) return Evaluation::kEqual;
  return p_.current_scaled < p_.target_scaled ? Evaluation::kBelow : Evaluation::kAbove;
}

// Returns -1 when both ends are set and the secant steps can start; 0 or 1 ends the search.
int32_t RootSearch::bracket() {
  if (p_.bracket_given) {
    // Copied first because take_end may write either field. With ends 5 and 2 given in reverse,
    // the first evaluation stores 5 as above_point, and the 2 would be lost.
    const double ends[2] = {p_.below_point, p_.above_point};
    for (double point : ends) {
      const Evaluation e = evaluate(point);
      if (e == Evaluation::kFailed) return fail(1);
      if (e == Evaluation::kWithinTolerance || e == Evaluation::kEqual) return succeed(point);
      take_end(e == Evaluation::kBelow, point);
    }
    return -1;
  }
  // The start already has its sign here, so a negative start needs a lower_limit at or below it.
  if (is_missing(p_.target_value) || p_.start_point < p_.lower_limit) return fail(kRootBadStart);
  double point = p_.start_point;
  bool have_below = false, have_above = false;
  for (int evaluation = 0; evaluation < kMaximumSteps; ++evaluation) {
    const Evaluation e = evaluate(point);
    if (e == Evaluation::kFailed) return fail(1);
    if (e == Evaluation::kWithinTolerance || e == Evaluation::kEqual) return succeed(point);
    const bool below = e == Evaluation::kBelow;
    take_end(below, point);
    (below ? have_below : have_above) = true;
    if (have_below && have_above) return -1;
    // Compared on the logit scale, every function rises with the point:
    // below the target step by the growth factor, above it by the shrink
    // factor (for the log upper tail, whose own values fall, this is the
    // mirror image of the comparison of raw values).
    point *= below ? p_.growth_factor : p_.shrink_factor;
  }
  return fail(1);
}

int32_t RootSearch::secant_steps() {
  const double target = p_.target_scaled;
  const double tolerance = p_.value_tolerance;
  double previous_scaled = p_.current_scaled;
  for (int step = 0; step < kMaximumSteps; ++step) {
    // x1 the older end, x2 the newer.
    const double x1 = newest_below_ ? p_.above_point : p_.below_point;
    const double f1 = newest_below_ ? p_.above_scaled : p_.below_scaled;
    const double x2 = newest_below_ ? p_.below_point : p_.above_point;
    const double f2 = newest_below_ ? p_.below_scaled : p_.above_scaled;
    if (f1 == f2) return std::fabs(f2 - target) < std::fabs(target) * tolerance ? succeed(x2) : fail(1);
    double h, next;
    if (p_.step_kind == 1) {
      // From x1 = 2, f1 = -1 and x2 = 4, f2 = 3, a target of 0 gives h = 0.5 and the next point
      // 2.5.
      h = (x2 - x1) * (target - f1) / (f2 - f1);
      next = x1 + h;
    } else {
      if (x2 <= 0 || x1 <= 0) return fail(1);
      // Interpolates in log x: ends 1 and 4 with logits -1 and 1 and target 0 give h = log 2 and
      // the next point 2. The cap limits one step up to a factor of e^5.
      h = std::fmin(5.0, std::log(x2 / x1) * (target - f1) / (f2 - f1));
      next = x1 * std::exp(h);
    }
    // The point is returned without being evaluated, so current_* still describe an earlier one.
    if (std::fabs(next) * tolerance > std::fabs(h) ||
        std::fabs(f2 - target) <= p_.closeness_tolerance * std::fmax(std::fabs(f2), std::fabs(target)))
      return succeed(next);
    Evaluation e = evaluate(next);
    if (e == Evaluation::kFailed) return fail(1);
    if (e == Evaluation::kWithinTolerance || e == Evaluation::kEqual) return succeed(next);
    double point = next;
    if (p_.bisect) {
      const double secant_value = p_.current_value, secant_scaled = p_.current_scaled;
      const bool secant_changed = secant_scaled != previous_scaled;
      // A secant value equal to the upper end's lies on a flat stretch, so midpoints that repeat
      // it are moved toward the lower end: between 0 and 8 they go 4, 2, 1.
      const bool toward_below = secant_scaled == p_.above_scaled;
      double mid = (p_.below_point + p_.above_point) / 2;
      Evaluation m = evaluate(mid);
      for (int move = 0; move < 10 && m != Evaluation::kFailed && p_.current_scaled == secant_scaled; ++move) {
        mid = (mid + (toward_below ? p_.below_point : p_.above_point)) / 2;
        m = evaluate(mid);
      }
      if (m == Evaluation::kFailed) return fail(1);
      if (m == Evaluation::kWithinTolerance || m == Evaluation::kEqual) return succeed(mid);
      // The midpoint also wins when the secant value has not moved since the last step, as the
      // secant is then stalled.
      const bool keep_mid =
          std::fabs(p_.current_scaled - target) < std::fabs(secant_scaled - target) || !secant_changed;
      if (keep_mid) {
        point = mid;
        e = m;
      } else {
        // The midpoint's evaluation overwrote these, and take_end below reads them for the secant
        // point.
        p_.current_value = secant_value;
        p_.current_scaled = secant_scaled;
      }
    }
    previous_scaled = p_.current_scaled;
    take_end(e == Evaluation::kBelow, point);
  }
  return fail(1);
}

// The start routine runs after the scaled target and the tolerance are ready, so it can use both,
// and before the start gets its sign.
int32_t RootSearch::run() {
  p_.done = 0;
  if (p_.value_slot == nullptr || p_.evaluate_routine == nullptr) return fail(1);
  p_.target_value = *p_.value_slot;
  if (!scale_value(p_.target_scale, p_.target_value, &p_.target_scaled)) return fail(1);
  p_.value_tolerance = std::fmax(p_.value_tolerance, kMinimumTolerance);
  if (p_.start_routine != nullptr && p_.start_routine(&p_) != 0) return fail(1);
  if (p_.step_kind == 1 && !p_.bracket_given) {
    // The value at 0 tells on which side of 0 the root lies.
    const Evaluation e = evaluate(0.0);
    if (e == Evaluation::kFailed) return fail(1);
    if (e == Evaluation::kWithinTolerance || e == Evaluation::kEqual) return succeed(0.0);
    const bool negative = e == Evaluation::kAbove;
    p_.start_point = negative ? -std::fabs(p_.start_point) : std::fabs(p_.start_point);
    if (negative) {
      // On negative points multiplying by the growth factor lowers the value. With factors 2 and
      // 0.5, a point -1 below the target must go to -0.5, and one above it to -2.
      const double swap = p_.growth_factor;
      p_.growth_factor = p_.shrink_factor;
      p_.shrink_factor = swap;
    }
  }
  const int32_t bracketed = bracket();
  if (bracketed >= 0) return bracketed;
  return secant_steps();
}

}  // namespace

int32_t solve_monotone_root(MonotoneRootProblem* problem) { return RootSearch(*problem).run(); }
