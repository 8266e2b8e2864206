/*
 * Only the call that finds the flag clear raises the completion code, but every call overwrites
 * the value with missing.
 */
#include "likelihood/evaluation_failure.h"

#include "frontend/ground/completion_code.h"
#include "missing_values.h"

bool mark_evaluation_failed(StepLedger* ledger, FitState* fit, double* value) {
  *value = make_missing_value(kMissingOrdinary);
  if (fit->evaluation_failed) return false;
  fit->evaluation_failed = 1;
  raise_completion_code(ledger, kCodeNumericalFailure);
  return true;
}
