// The free-parameter record of restricted refits: made empty once per step
// by the first request that needs likelihood-ratio or score tests.
#pragma once

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/step_memory.h"

inline void ensure_parameter_subset(StepLedger* ledger, FitState* fit) {
  if (fit->parameter_subset == nullptr) fit->parameter_subset = make_step_record<ParameterSubset>(ledger);
}
