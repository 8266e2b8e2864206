/*
 * Looks up a variable's entry and ends the step on failure, so callers can use the result without
 * a null test.
 */
#include "frontend/ground/data_set_variable.h"

#include "frontend/ground/step_end.h"
#include "host/host_entries.h"
#include "host/status_check.h"

VariableEntry* data_set_variable(StepSettings* settings, DataSetHandle* data, int32_t number) {
  VariableEntry* entry = nullptr;
  check_host_call(host_get_variable(data, number, &entry));
  if (entry == nullptr) end_step_after_discard(settings, kCodeSetupFailure);
  return entry;
}
