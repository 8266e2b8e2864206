// What a technique hands back to the run operation.
#pragma once

#include <cstdint>
#include <vector>

#include "optimizer/convergence_tests.h"
#include "optimizer_records.h"

namespace rt::optimizer {

// One row of the iteration history that NLOPTIONS PHISTORY prints.
struct HistoryRow {
  int32_t iteration;
  int32_t function_calls;
  double objective;
  double objective_change;
  double max_abs_gradient;
  double ridge;          // Newton-Raphson: the ridge of the step, 0 without one
  double step_length;    // the line search's step, 1 for a full step
};

struct TechniqueOutcome {
  int32_t status = kRunConverged;   // OptimizerRunStatus
  int32_t iterations = 0;
  CriterionMet met;                 // when converged
  double max_abs_gradient = 0;
  std::vector<double> solution;     // the last accepted iterate, in reduced coordinates
  std::vector<HistoryRow> history;
};

}  // namespace rt::optimizer
