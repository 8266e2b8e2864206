// The OUT= data set of the OUTPUT statement: the BY group's observations are
// read again in input order, and the k-th observation is written with the
// statistics of the k-th record of the statistics file
// (survival/output_statistics_file.h), whose sequence number must be k; a
// record that does not match, or is not there, gives missing statistics,
// never another observation's values. Under ORDER=SORTED the records are in
// the order OUT= lists them instead: each is written with the observation
// its sequence number names, read where it stands in the group.
#include "survival/out_data_set_writer.h"

#include <algorithm>
#include <cassert>

#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "dataprep/group_files.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/observation_reading.h"
#include "host/status_check.h"
#include "survival/output_statistics_file.h"
#include "survival/survival_messages.h"

namespace {

constexpr int32_t kWriteFailureLevel = 4;

// Writes the observation just read with the statistic row as it stands;
// false after a failed write (reported, and the completion code raised).
bool write_observation(StepLedger* ledger, OutputSetup* output) {
  const HostStatus status = host_write_observation_2(output->output_data_output, 0);
  const auto* handle = static_cast<const DataSetHandle*>(output->output_data);
  if (status == 0 && handle->status >= 0) return true;
  check_host_call(host_report_handle_status(&output->output_data, status != 0 ? status : handle->status,
                                            kWriteFailureLevel));
  raise_completion_code(ledger, kCodeWarning);
  return false;
}

// Reads the group again from its first observation and writes each one;
// `fill` sets the statistic row of the k-th (from 1).
template <class Fill>
void write_group(StepLedger* ledger, StepSettings* settings, OutputSetup* output, Fill fill) {
  if (output->output_data == nullptr || output->output_data_output == nullptr) return;
  check_host_call(host_set_read_mode(settings->input_data, kReadModeRestartGroup, 0, 0));
  for (int32_t k = 1; read_observation(settings->input_data); ++k) {
    fill(k);
    if (!write_observation(ledger, output)) break;
  }
}

// ORDER=SORTED: the group's `count` records in their order, each written
// with the observation of its sequence number.
void write_group_sorted(StepLedger* ledger, StepSettings* settings, OutputSetup* output, const StatisticSlots& slots,
                        double* record, int32_t count) {
  if (output->output_data == nullptr || output->output_data_output == nullptr) return;
  for (int32_t index = 0; index < count; ++index) {
    read_statistics_record(output, slots, index, record);
    check_host_call(host_set_read_mode(settings->input_data, kReadModeGroupObservation,
                                       static_cast<int64_t>(record[0]), 0));
    const bool read = read_observation(settings->input_data);
    assert(read && "every record names an observation of the group");
    std::copy(record + 1, record + 1 + slots.count(), output->statistic_row);
    if (!read || !write_observation(ledger, output)) break;
  }
}

}  // namespace

void write_out_data_set(ProcedureState* state) {
  if (state->settings.selection == kSelectionScore || state->output.output_data_output == nullptr ||
      state->output.output_file == nullptr)
    return;
  // Nothing was written for the group (its work areas could not be had).
  if (group_file_position(state->output.output_file) == 0) return write_out_data_set_missing(state);
  const StatisticSlots slots = statistic_slots(&state->settings, &state->design);
  double* row = state->output.statistic_row;
  GroupArrays arrays(&state->ledger);
  auto* record = arrays.make<double>(slots.record_doubles(), "the OUT= data set");
  if (record == nullptr) return write_out_data_set_missing(state);
  const int32_t count = state->data.obs_read_total;
  if (slots.sorted) return write_group_sorted(&state->ledger, &state->settings, &state->output, slots, record, count);
  write_group(&state->ledger, &state->settings, &state->output, [&](int32_t k) {
    if (k <= count) read_statistics_record(&state->output, slots, k - 1, record);
    if (k <= count && record[0] == k)
      std::copy(record + 1, record + 1 + slots.count(), row);
    else
      set_statistics_missing(slots, row);
  });
}

void write_out_data_set_missing(ProcedureState* state) {
  const StatisticSlots slots = statistic_slots(&state->settings, &state->design);
  if (slots.sorted && state->output.output_data_output != nullptr)
    host_write_message(kCatalogueProcedure, kMessageSortedOrderNotFollowed);
  write_group(&state->ledger, &state->settings, &state->output,
              [&](int32_t) { set_statistics_missing(slots, state->output.statistic_row); });
}
