// The Wald statistics of one linear combination L'b of a fit's estimates,
// and the one rule for what cannot be computed of them, which the
// procedure's CONTRAST and HAZARDRATIO tables and the post-fitting bridge's
// ESTIMATE, LSMESTIMATE and LSMEANS tables all follow. Header only: both
// the module and the runtime include it.
//
// A statistic is computed when it is a finite number. One that is not (L'b
// or L'VL beyond the largest double, as a coefficient of 1e308 makes them,
// a divisor that makes them so, a test value or a limit that overflows)
// cannot be computed: it is missing, and so is everything derived from it:
//   the estimate:  its z test, its limits and its exponential;
//   the variance:  the standard error, the z test and the limits;
//   the z test:    its p-value (the caller's, from a missing z);
//   a limit:       its exponential;
// and an exponential that overflows is missing too.
// Such a loss is marked in `lost`, and the caller says so in a note. The
// missing value here is a quiet NaN; each side shows it as its own.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

inline constexpr double kNotComputedStatistic = std::numeric_limits<double>::quiet_NaN();

struct CombinationStatistics {
  double estimate = kNotComputedStatistic;   // L'b / divisor
  double std_error = kNotComputedStatistic;  // sqrt(L'VL) / |divisor|
  double z = kNotComputedStatistic;          // (estimate - tested) / std_error
  bool lost = false;                         // a statistic could not be computed

  // `value` when it is a finite number; else the missing value, and the
  // loss is marked.
  double computed(double value) {
    if (std::isfinite(value)) return value;
    lost = true;
    return kNotComputedStatistic;
  }
};

// The statistics of the estimate L'b and its variance L'VL, divided by a
// nonzero divisor, with the z test of `tested`. A negative variance (the
// rounding of a covariance that is not positive definite) has no standard
// error, and a standard error of 0 no test; neither is a loss.
inline CombinationStatistics combination_statistics(double estimate, double variance, double divisor, double tested) {
  assert(divisor != 0);
  CombinationStatistics s;
  s.estimate = s.computed(s.computed(estimate) / divisor);
  if (std::isnan(s.estimate)) return s;
  const double v = s.computed(variance);
  if (!(v >= 0)) return s;
  s.std_error = s.computed(std::sqrt(v) / std::fabs(divisor));
  if (s.std_error > 0) s.z = s.computed((s.estimate - s.computed(tested)) / s.std_error);
  return s;
}

// The limit estimate + multiplier x std_error: missing with either of them,
// and a loss when it overflows.
inline double combination_limit(CombinationStatistics* s, double multiplier) {
  if (std::isnan(s->estimate) || std::isnan(s->std_error)) return kNotComputedStatistic;
  return s->computed(s->estimate + multiplier * s->std_error);
}

// The largest argument whose exponential is a double.
inline constexpr double kLargestExponent = 709.782712893384;

// exp(x), the hazard ratio of a combination or of a limit: missing with x,
// and a loss when it would overflow (it is not taken then, so that no
// floating-point exception is raised).
inline double combination_exp(CombinationStatistics* s, double x) {
  if (std::isnan(x)) return kNotComputedStatistic;
  return x < kLargestExponent ? std::exp(x) : s->computed(HUGE_VAL);
}

// Whether the `count` values of a joint test's matrix are all finite: a
// test over values that are not cannot be computed.
inline bool all_computed(const double* values, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}
