// The convergence criteria of the NLOPTIONS statement, measured at one
// iterate. A technique fills what it can measure; a measure left NaN is
// not tested (the changes at the start, the Hessian terms of the
// quasi-Newton technique).
#pragma once

#include <cstdint>
#include <vector>

#include "optimizer_records.h"

namespace rt::optimizer {

struct IterateMeasures {
  double objective = 0;
  double previous_objective;       // NaN at the start
  double max_abs_gradient = 0;     // max |g_j| of the reduced gradient
  double newton_decrement;         // g'H^-1 g, NaN without a positive definite Hessian
  double scaled_gradient;          // max_j |g_j| / sqrt(|f| H_jj), NaN without a Hessian
  double max_abs_change;           // max |x_j(k) - x_j(k-1)|, NaN at the start
  double max_relative_change;      // the same relative to the larger |x_j|, NaN at the start
};

// Measures with every optional value NaN.
IterateMeasures measures_at_start(double objective, double max_abs_gradient);

// The largest |x_j - x'_j| and its relative form.
void measure_change(const std::vector<double>& x, const std::vector<double>& previous, IterateMeasures* measures);

struct CriterionMet {
  const char* name = nullptr;
  double setting = 0;
};

// The first criterion the iterate satisfies, in a fixed order (GCONV,
// ABSGCONV, FCONV, ABSFCONV, FCONV2, GCONV2, XCONV, ABSXCONV, ABSCONV).
// Only ABSCONV counts before MINITER= iterations.
bool convergence_met(const OptimizerOptionsRecord& options, const IterateMeasures& measures, int32_t iteration,
                     CriterionMet* met);

}  // namespace rt::optimizer
