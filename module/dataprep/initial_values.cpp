/*
 * Fills the group's start vector from one of two sources. INITIAL= wins, and INEST= is then not
 * read at all; with neither, the vector is left as it was and the result is 0. The INEST= path
 * positions the data set on the BY group, reads one observation, stores its values and only then
 * looks for missing ones.
 */
#include "dataprep/initial_values.h"

#include <algorithm>

#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "dataprep/preparation_messages.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/data_set_numbers.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "missing_values.h"

namespace {

// Returns 1 so that a caller can refuse the group in a single return statement.
int32_t refuse(StepLedger* ledger, int32_t message) {
  host_write_message(kCatalogueProcedure, message);
  raise_completion_code(ledger, kCodeDataProblem);
  return 1;
}

// MODEL INITIAL=: the values in parameter order into a start vector of
// the group's own length; parameters beyond the list start at 0, values
// beyond the parameters are not used, and a warning says which happened.
int32_t copy_initial_option(StepLedger* ledger, PreparedData* data, FitState* fit) {
  const int32_t p = data->param_count, given = fit->initial_value_count;
  GroupArrays arrays(ledger);
  // At least one element is asked for, since make() returns null for a count of 0.
  fit->initial_vector = arrays.make<double>(std::max(p, 1), "the start values of INITIAL=");
  if (arrays.failed()) return kCodeGroupMemory;
  // With 5 parameters and 3 values, 3 are copied and the last two keep the zero fill; with 2
  // parameters and 3 values, 2 are copied.
  std::copy(fit->initial_values, fit->initial_values + std::min(p, given), fit->initial_vector);
  if (given != p) {
    host_write_message(kCatalogueProcedure, given < p ? kMessageInitialTooFew : kMessageInitialTooMany, given, p);
    raise_completion_code(ledger, kCodeWarning);
  }
  return 0;
}

}  // namespace

int32_t read_initial_values(StepLedger* ledger, StepSettings* settings, PreparedData* prepared, FitState* fit) {
  if (fit->initial_values != nullptr) return copy_initial_option(ledger, prepared, fit);
  const InestRecord* inest = settings->inest_record;
  if (inest == nullptr || inest->binding == nullptr) return 0;
  DataSetHandle* data = inest->data_set;
  // Any status but kByGroupPositioned means no start values for this group.
  if (host_data_set_request_6(settings->input_data, data, 0, 0) != kByGroupPositioned)
    return refuse(ledger, kMessageInitialValuesNotBound);
  ReadRequest request{};
  request.handle = data;
  const HostStatus status = host_read_observation(&request);
  check_host_call(status);
  // A read can pass the status check and still deliver no observation, so this is tested
  // separately.
  if (data->observation_available == 0) return refuse(ledger, kMessageInitialValuesNotBound);
  const HostStatus copied = host_write_observation(inest->binding, fit->initial_vector);
  check_host_call(copied);
  read_data_set_numbers(settings, inest->numbers, fit->initial_vector);
  // Runs after both calls that are given the vector, and looks at the first param_count entries
  // only.
  for (int32_t j = 0; j < prepared->param_count; ++j)
    if (is_missing(fit->initial_vector[j])) return refuse(ledger, kMessageInitialValueMissing);
  return 0;
}
