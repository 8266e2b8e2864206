#include "dataprep/risk_set_layout_choice.h"

#include <algorithm>
#include <functional>

#include "dataprep/group_file_blocks.h"
#include "dataprep/group_files.h"
#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "dataprep/stratum_passes.h"
#include "dataprep/timed_design_rows.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "host/size_text.h"
#include "host/status_check.h"

namespace {

// The share of the room for work files that the expanded records may take.
constexpr double kRoomShare = 0.5;
// A stratum's record counts are 32-bit, and so are the sizes of pool blocks.
constexpr double kLargestRecordCount = 2147483647.0;
constexpr double kLargestBlockBytes = 2147483647.0;

// The records of one stratum's expanded layout. Its observations come in
// descending time; the risk set of event time t holds the records read up
// to the last one of time t (R, the closing record's number), less, with
// entry times, those that entered at t or later (each record's entry time
// is counted against the event times at or below it). `entries` and
// `event_times` hold room for every observation of the stratum, or are null
// when that room could not be had: the count then leaves out no late entry,
// which can only make it larger.
double count_stratum_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, StratumNode* node, double offset, double* entries,
                             double* event_times) {
  const PassContext pass = validation_context(ledger, settings, design, data, node, nullptr);
  seek_group_file(data->sorted_obs_file, offset);
  GroupFileReader observations(ledger->work_pool, data->sorted_obs_file,
                               static_cast<int64_t>(node->obs_read) * data->record_bytes);
  const bool entry_times = settings->time_input_kind != kTimeSingle && entries != nullptr;
  double records = 0;
  int64_t read = 0, entry_count = 0, event_count = 0;
  double block_time = 0;
  bool block_event = false;
  for (int32_t k = 0; k < node->obs_read; ++k) {
    auto* record = static_cast<double*>(observations.next_in_place(data->record_bytes));
    if (record == nullptr) {
      observations.read(data->observation_record, data->record_bytes);
      record = data->observation_record;
    }
    AcceptedObservation obs{};
    if (!observation_times_usable(pass, record, &obs)) continue;
    if (read > 0 && obs.time != block_time) {
      if (block_event) {
        records += static_cast<double>(read);
        if (entry_times) event_times[event_count++] = block_time;
      }
      block_event = false;
    }
    block_time = obs.time;
    block_event = block_event || obs.event;
    ++read;
    if (entry_times) entries[entry_count++] = obs.entry_time;
  }
  if (read > 0 && block_event) {
    records += static_cast<double>(read);
    if (entry_times) event_times[event_count++] = block_time;
  }
  // The event times are in descending order: those at or below an entry
  // time are the ones from the first not above it to the end.
  for (int64_t k = 0; k < entry_count; ++k) {
    const double* first = std::lower_bound(event_times, event_times + event_count, entries[k], std::greater<>());
    records -= static_cast<double>(event_times + event_count - first);
  }
  return records;
}

}  // namespace

double count_expanded_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, double* largest_count) {
  // Room for each stratum's entry times and event times, from the largest.
  int32_t largest = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next())
    if (!node->excluded) largest = std::max(largest, node->obs_read);
  const double bytes = 2.0 * 8.0 * largest;
  double* work = nullptr;
  if (settings->time_input_kind != kTimeSingle && bytes > 0 && bytes <= kLargestBlockBytes)
    work = static_cast<double*>(pool_alloc(ledger->work_pool, static_cast<int32_t>(bytes), kPoolMayFail));
  double* entries = work;
  double* event_times = work != nullptr ? work + largest : nullptr;

  double records = 0, offset = 0;
  *largest_count = 0;
  for (StratumNode* node = data->strata_list; node != nullptr; node = node->next()) {
    const double stratum_offset = offset;
    offset += static_cast<double>(node->obs_read) * data->record_bytes;
    if (node->excluded) continue;
    const double count = count_stratum_records(ledger, settings, design, data, node, stratum_offset, entries, event_times);
    records += count;
    *largest_count = std::max(*largest_count, count);
  }
  if (work != nullptr) pool_free(ledger->work_pool, work);
  return records;
}

// Whether the group's largest stratum, one record per observation in the
// layout read again at every event time, can be held in memory.
bool reread_strata_held(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  double largest = 0;
  for (const StratumNode* node = data->strata_list; node != nullptr; node = node->next())
    if (!node->excluded) largest = std::max(largest, static_cast<double>(node->obs_read));
  const double bytes = 8.0 * risk_set_record_layout(settings, design, data, kLayoutTimed).length * largest;
  return group_record_block_fits(settings, bytes);
}

void choose_risk_set_layout(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data) {
  // Rows kept while the statements' comparisons of the time keep their
  // outcomes cost the re-read risk sets no more runs of the statements
  // than the written-out ones, in a record per observation instead of one
  // per observation and event time.
  if (settings->has_program_statements == 3 && program_time_followed(settings, data)) {
    data->risk_sets_reread = 1;
    return;
  }
  // Entry times without statements that read the time: a stratum held in
  // memory and read again at every event time is walked in chunks on the
  // threads from the first walk, and reads no more records than the
  // written-out risk sets, which take a record per observation and event
  // time and, past a block's size, come from the work files.
  if (!settings->program_reads_time && reread_strata_held(settings, design, data)) {
    data->risk_sets_reread = 1;
    return;
  }
  double largest_count = 0;
  const double records = count_expanded_records(ledger, settings, design, data, &largest_count);
  const double expanded_bytes = 8.0 * risk_set_record_layout(settings, design, data, kLayoutExpanded).length * records;
  if (largest_count > kLargestRecordCount) {
    data->risk_sets_reread = 1;
    host_write_message(kCatalogueProcedure, kMessageRiskSetsTooManyRecords, largest_count);
    return;
  }
  double room = 0;
  check_host_call(host_utility_room(&room));
  if (expanded_bytes <= kRoomShare * room) return;
  data->risk_sets_reread = 1;
  char needed[kSizeTextBytes], free_room[kSizeTextBytes];
  write_size(expanded_bytes, needed);
  write_size(room, free_room);
  host_write_message(kCatalogueProcedure, kMessageRiskSetsReread, needed, free_room);
}
