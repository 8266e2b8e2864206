#include "likelihood/evaluation_failure.h"

#include "frontend/ground/completion_code.h"
#include "missing_values.h"

bool mark_evaluation_failed(ProcedureState* state, double* value) {
  *value = make_missing_value(kMissingOrdinary);
  if (state->fit.evaluation_failed) return false;
  state->fit.evaluation_failed = 1;
  raise_completion_code(&state->ledger, kCodeNumericalFailure);
  return true;
}
