// The Newton evaluator of the step's TIES= method for its data layout.
#include "likelihood/newton_evaluators.h"

LoglikNewtonFn newton_evaluator_for(const StepSettings* settings, const PreparedData* data) {
  const bool counting_process = settings->time_input_kind != kTimeSingle;
  // BRESLOW and EFRON read the risk-set changes from paired entry records;
  // DISCRETE and EXACT recompute the risk sets for any counting-process input.
  const bool paired_td = settings->program_reads_time || (counting_process && data->paired_records == 0);
  const bool always_td = settings->program_reads_time || counting_process;
  switch (settings->ties) {
    case kTiesBreslow: return paired_td ? &evaluate_breslow_newton_td : &evaluate_breslow_newton;
    case kTiesEfron: return paired_td ? &evaluate_efron_newton_td : &evaluate_efron_newton;
    case kTiesDiscrete: return always_td ? &evaluate_discrete_newton_td : &evaluate_discrete_newton;
    case kTiesExact: return always_td ? &evaluate_exact_newton_td : &evaluate_exact_newton;
    default: return nullptr;
  }
}
