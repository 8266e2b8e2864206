#include "dataprep/initial_values.h"

#include "data_set.h"
#include "dataprep/preparation_messages.h"
#include "frontend/completion_code.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "missing_values.h"

namespace {

int32_t refuse(ProcedureState* state, int32_t message) {
  host_write_message(kCatalogueProcedure, message);
  raise_completion_code(state, kCodeDataProblem);
  return 1;
}

}  // namespace

int32_t read_initial_values(ProcedureState* state) {
  const InestRecord* inest = state->inest_record;
  if (inest == nullptr || inest->binding == nullptr) return 0;
  DataSetHandle* data = inest->data_set;
  if (host_data_set_request_6(state->input_data, data, 0, 0) != kByGroupPositioned)
    return refuse(state, kMessageInitialValuesNotBound);
  ReadRequest request{};
  request.handle = data;
  const HostStatus status = host_read_observation(&request);
  check_host_call(status);
  if (data->observation_available == 0) return refuse(state, kMessageInitialValuesNotBound);
  const HostStatus copied = host_write_observation(inest->binding, state->initial_vector);
  check_host_call(copied);
  for (int32_t j = 0; j < state->param_count; ++j)
    if (is_missing(state->initial_vector[j])) return refuse(state, kMessageInitialValueMissing);
  return 0;
}
