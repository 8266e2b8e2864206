// The monotone root finder on distribution functions whose quantiles are
// known (R's qnorm and qchisq), on each comparison scale and step kind. The
// value tolerance is at least 1.053671212772351e-8 on the logit scale, which
// places the roots to about 1e-7 relative.
#include "numeric/monotone_root.h"

#include <cmath>

#include <gtest/gtest.h>

#include "distributions.h"
#include "special_functions.h"
#include "uncomputable_value.h"

namespace {

// Once prepared, the problem holds pointers to this object and to its slot, so a Search must stay
// where it is: a copy would still point at the original.
struct Search {
  MonotoneRootProblem problem{};
  // Shared in both directions: it holds the target when the solver is called, and each evaluation
  // then overwrites it with the function value at the trial point. The target therefore has to be
  // read before the first evaluation.
  double slot = 0;
  int evaluations = 0;
};

// Valid only after prepare() has stored the Search in the user record.
Search& search_of(MonotoneRootProblem* p) { return *static_cast<Search*>(p->user_record); }

// Every search starts at 1. Two tests below rely on that value: the one with a lower limit of 2
// and the one whose target is met at the start.
int32_t start_at_one(MonotoneRootProblem* p) {
  p->start_point = 1;
  p->growth_factor = 2;
  p->shrink_factor = 0.5;
  return 0;
}

int32_t normal_probability(MonotoneRootProblem* p) {
  // Counting the calls lets the tests prove that a refused search evaluated nothing and that a
  // lucky start needed one evaluation.
  ++search_of(p).evaluations;
  *p->value_slot = normal_cdf(p->trial_point);
  return 0;
}

// log P and log Q of chi-square with 3 degrees of freedom.
int32_t chi2_log_lower(MonotoneRootProblem* p) {
  ++search_of(p).evaluations;
  double lower, upper, density;
  // Chi-square with 3 degrees of freedom at x is the gamma distribution of shape 1.5 at x / 2;
  // only the lower tail is used here.
  incgamma(p->trial_point / 2, 1.5, &lower, &upper, &density);
  *p->value_slot = std::log(lower);
  return 0;
}
int32_t chi2_log_upper(MonotoneRootProblem* p) {
  ++search_of(p).evaluations;
  *p->value_slot = std::log(chi2_upper_tail(p->trial_point, 3));
  return 0;
}

// Fields not set here, such as the lower limit and the bisection switch, stay zero, so a test
// changes them after this call. The scale must match what the routine returns: 0 for a
// probability, 1 for a log lower tail, 2 for a log upper tail.
void prepare(Search& s, uint32_t scale, uint32_t step_kind, double target, MonotoneRootRoutine evaluate) {
  s.slot = target;
  s.problem.target_scale = scale;
  s.problem.step_kind = step_kind;
  s.problem.value_tolerance = 1e-12;
  s.problem.closeness_tolerance = 1e-13;
  s.problem.value_slot = &s.slot;
  s.problem.user_record = &s;
  s.problem.start_routine = &start_at_one;
  s.problem.evaluate_routine = evaluate;
}

TEST(MonotoneRootTest, ProbabilityScaleWithLinearSecantOnBothSidesOfZero) {
  struct Case {
    double target, root;
  };
  // The start at 1 is positive, so the two negative roots can be reached only by crossing zero.
  for (const Case& c : {Case{0.975, 1.959963984540054}, Case{0.025, -1.959963984540054},
                        Case{1e-6, -4.753424308822899}}) {
    Search s;
    prepare(s, 0, 1, c.target, &normal_probability);
    // The limit left by prepare() is 0, which would shut out the negative roots.
    s.problem.lower_limit = -HUGE_VAL;
    EXPECT_EQ(solve_monotone_root(&s.problem), 0) << c.target;
    EXPECT_EQ(s.problem.root_status, 0);
    EXPECT_NEAR(s.problem.trial_point, c.root, 1e-7 * std::fabs(c.root)) << c.target;
  }
}

TEST(MonotoneRootTest, LogTailScalesWithTheLogXSecant) {
  // The 95% point of chi-square(3) is 7.8147279032511765.
  Search lower;
  prepare(lower, 1, 2, std::log(0.95), &chi2_log_lower);
  EXPECT_EQ(solve_monotone_root(&lower.problem), 0);
  EXPECT_NEAR(lower.problem.trial_point, 7.8147279032511765, 1e-6);

  Search upper;
  // The log upper tail falls as x grows, while the log lower tail rises; both must lead to the
  // same 95% point.
  prepare(upper, 2, 2, std::log(0.05), &chi2_log_upper);
  EXPECT_EQ(solve_monotone_root(&upper.problem), 0);
  EXPECT_NEAR(upper.problem.trial_point, 7.8147279032511765, 1e-6);

  Search bisecting;
  prepare(bisecting, 1, 2, std::log(0.95), &chi2_log_lower);
  // The first search again with bisection switched on; the root must not depend on the way the
  // steps are chosen.
  bisecting.problem.bisect = 1;
  EXPECT_EQ(solve_monotone_root(&bisecting.problem), 0);
  EXPECT_NEAR(bisecting.problem.trial_point, 7.8147279032511765, 1e-6);
}

TEST(MonotoneRootTest, MissingTargetAndStartsBelowTheLimitAreRefusedUnevaluated) {
  Search missing;
  // The missing value travels in the slot as the target and has to be caught before the evaluation
  // routine overwrites it.
  prepare(missing, 1, 2, make_missing_value(0xD1), &chi2_log_lower);
  EXPECT_EQ(solve_monotone_root(&missing.problem), 1);
  EXPECT_EQ(missing.problem.root_status, kRootBadStart);
  EXPECT_EQ(missing.evaluations, 0);

  Search low;
  prepare(low, 1, 2, std::log(0.5), &chi2_log_lower);
  // The start routine proposes 1, which lies below this limit.
  low.problem.lower_limit = 2;
  EXPECT_EQ(solve_monotone_root(&low.problem), 1);
  EXPECT_EQ(low.problem.root_status, kRootBadStart);
  EXPECT_EQ(low.evaluations, 0);
}

TEST(MonotoneRootTest, AStartWithinToleranceIsTheRootAfterOneEvaluation) {
  Search s;
  // The target is the function's own value at the start point, so the first difference is exactly
  // 0 and the trial point can be compared with 1.0 without a tolerance.
  prepare(s, 0, 2, normal_cdf(1.0), &normal_probability);
  EXPECT_EQ(solve_monotone_root(&s.problem), 0);
  EXPECT_EQ(s.evaluations, 1);
  EXPECT_EQ(s.problem.trial_point, 1.0);
  EXPECT_EQ(s.problem.done, 1);
}

}  // namespace
