/*
 * Writes output rows until one fails, then drops that output while the step goes on with a
 * warning, and rereads the input where BY or ID values are needed.
 */
#include "survival/output_row_append.h"

#include "data_set.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/observation_reading.h"
#include "host/status_check.h"

namespace {

// The level host_report_handle_status reports a failed write at.
constexpr int32_t kWriteFailureLevel = 4;

}  // namespace

void append_output_row(StepLedger* ledger, OutputDataSet** output, void** data_set) {
  if (*output == nullptr) return;
  const HostStatus status = host_write_observation_2(*output, 0);
  const auto* handle = static_cast<const DataSetHandle*>(*data_set);
  // Success needs both a zero return and a handle status that is not negative; if both fail, the
  // returned status is the one reported.
  if (status == 0 && handle->status >= 0) return;
  check_host_call(host_report_handle_status(data_set, status != 0 ? status : handle->status, kWriteFailureLevel));
  raise_completion_code(ledger, kCodeWarning);
  *output = nullptr;
}

void restore_group_values(StepSettings* settings) {
  if (settings->by_var_count == 0 && settings->id_var_count == 0) return;
  check_host_call(host_set_read_mode(settings->input_data, kReadModeRestartGroup, 0, 0));
  read_observation(settings->input_data);
}
