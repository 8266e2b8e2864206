/*
 * Moves statistic records between their full form in memory and a packed form on disk. One
 * StatisticSlots gives the layout, and each pack, seek and sort takes its sizes from it, so it
 * must stay the same for the whole group. The calls run in a fixed order: empty the append file,
 * append and perhaps rewrite records, sort them, then read the sorted ones. Sorting empties the
 * append file, so rewrites must come before it.
 */
#include "survival/output_statistics_file.h"

#include <cassert>
#include <algorithm>
#include <cstring>

#include "dataprep/group_files.h"
#include "fit/risk_set_block_rows.h"
#include "host/host_sort.h"
#include "missing_values.h"

namespace {

int64_t stored_bytes(const StatisticSlots& slots) { return 8LL * slots.stored_doubles(); }

void keep_run(StatisticSlots* slots, bool wanted, int32_t first, int32_t length) {
  // A model without columns gives residual runs of length 0, which would otherwise use up places
  // in the run table.
  if (!wanted || length == 0) return;
  const int32_t r = slots->runs;
  // A run that begins where the last one ended extends it. With m = 2, XBETA (slot 0), STDXBETA
  // (slot 1) and the score residuals (slots 2 to 5) become one run of length 6.
  if (r > 0 && slots->run_first[r - 1] + slots->run_length[r - 1] == first) {
    slots->run_length[r - 1] += length;
  } else {
    // Runs are kept in ascending slot order, apart, and fit the record.
    assert(r < StatisticSlots::kMostRuns);
    assert(r == 0 || slots->run_first[r - 1] + slots->run_length[r - 1] < first);
    slots->run_first[r] = first;
    slots->run_length[r] = length;
    ++slots->runs;
  }
  slots->kept += length;
}

size_t order_key_bytes(const StatisticSlots& slots) { return 8 * static_cast<size_t>(slots.order_key_doubles()); }

// The kept slots of a full record moved together after its sequence
// number, and the order key after them.
void pack_record(const StatisticSlots& slots, double* record) {
  // Double 0, the sequence number, stays in place. Going from the first run up is safe because no
  // run moves right, so none lands on a later one. With m = 1 and runs {0, 1} and {4, 2}, doubles
  // 5 and 6 move to 2 and 3.
  int64_t to = 1;
  for (int32_t r = 0; r < slots.runs; ++r) {
    std::memmove(record + to, record + 1 + slots.run_first[r], 8 * static_cast<size_t>(slots.run_length[r]));
    to += slots.run_length[r];
  }
  std::memmove(record + to, record + slots.order_key(), order_key_bytes(slots));
}

// The reverse: the order key moved back behind the row first (it goes
// right of every slot, past where the runs come from), then the kept slots
// to their places, from the last run to the first (each moves right, past
// the runs still to move), and every other slot set missing.
void unpack_record(const StatisticSlots& slots, double* record) {
  int64_t from = 1 + slots.kept;
  std::memmove(record + slots.order_key(), record + from, order_key_bytes(slots));
  for (int32_t r = slots.runs - 1; r >= 0; --r) {
    from -= slots.run_length[r];
    std::memmove(record + 1 + slots.run_first[r], record + from, 8 * static_cast<size_t>(slots.run_length[r]));
  }
  const double missing = make_missing_value(kMissingOrdinary);
  int32_t slot = 0;
  // The gaps still hold packed leftovers, so they are filled only after the moves. The extra pass
  // at r == runs fills the tail after the last run and stops short of the order key.
  for (int32_t r = 0; r <= slots.runs; ++r) {
    const int32_t end = r < slots.runs ? slots.run_first[r] : slots.count();
    std::fill(record + 1 + slot, record + 1 + end, missing);
    if (r < slots.runs) slot = slots.run_first[r] + slots.run_length[r];
  }
}

// The buffer must have room for a full record, though fewer doubles may be read into it.
void read_unpacked(UtilityHandle file, const StatisticSlots& slots, double* record) {
  read_group_file(file, record, stored_bytes(slots));
  unpack_record(slots, record);
}

}  // namespace

StatisticSlots statistic_slots(const StepSettings* settings, const DesignRoom* design) {
  StatisticSlots slots{};
  // m must be set before the calls below, which compute their slot positions from it.
  const int32_t m = slots.m = design->model_design->column_count;
  slots.sorted = settings->output_sorted != 0;
  // These calls must stay in ascending slot order, or keep_run's assertion fails. There are eight,
  // so the runs cannot exceed kMostRuns.
  keep_run(&slots, true, slots.xbeta(), 1);
  keep_run(&slots, settings->out_stdxbeta, slots.stdxbeta(), 1);
  keep_run(&slots, settings->out_score_residuals, slots.schoenfeld(), 2 * m);
  keep_run(&slots, settings->out_residuals, slots.martingale(), 2);
  keep_run(&slots, settings->out_weighted_schoenfeld, slots.weighted_schoenfeld(), m);
  // The m DFBETA slots are followed directly by LD and LMAX, hence m + 2.
  keep_run(&slots, settings->out_influence, slots.dfbeta(), m + 2);
  keep_run(&slots, settings->out_survival_family, slots.survival(), 3);
  keep_run(&slots, settings->out_atrisk, slots.at_risk(), 1);
  assert(slots.kept <= slots.count());
  return slots;
}

void set_statistics_missing(const StatisticSlots& slots, double* row) {
  // `row` starts at the XBETA slot, one double past the start of a record.
  std::fill(row, row + slots.count(), make_missing_value(kMissingOrdinary));
}

void set_order_key(const StatisticSlots& slots, double* record, int32_t stratum_index, double time) {
  if (!slots.sorted) return;
  assert(stratum_index >= 0);
  // The index is stored as a double so that it can serve as a sort key like the time beside it.
  record[slots.order_key()] = stratum_index;
  record[slots.order_key() + 1] = time;
}

double record_offset(const StatisticSlots& slots, int32_t index) {
  assert(index >= 0);
  // Stored records are all of one length, so a place converts directly to an offset: with 4 stored
  // doubles, index 3 gives byte 96.
  return static_cast<double>(stored_bytes(slots)) * index;
}

void start_statistics_records(PreparedData* data) { empty_group_file(data->raw_obs_file); }

void append_statistics_record(PreparedData* data, const StatisticSlots& slots, double end, double* record) {
  // Consecutive appends need no seek: the file stands at the end already.
  if (group_file_position(data->raw_obs_file) != end) seek_group_file(data->raw_obs_file, end);
  pack_record(slots, record);
  write_group_file(data->raw_obs_file, record, stored_bytes(slots));
}

void read_appended_record(PreparedData* data, const StatisticSlots& slots, double offset, double* record) {
  seek_group_file(data->raw_obs_file, offset);
  read_unpacked(data->raw_obs_file, slots, record);
}

void rewrite_appended_record(PreparedData* data, const StatisticSlots& slots, double offset, double* record) {
  seek_group_file(data->raw_obs_file, offset);
  // The record must be in full form here, as read_appended_record leaves it; packing a packed one
  // again would scramble it. The length is unchanged, so neighbouring records are not touched.
  pack_record(slots, record);
  write_group_file(data->raw_obs_file, record, stored_bytes(slots));
}

void order_statistics_records(PreparedData* data, OutputSetup* output, const StatisticSlots& slots, int32_t count) {
  const SortKey by_sequence{0, 8, kSortKeyDouble, kSortAscending, 0};
  // The order key stands after the kept slots in a stored record.
  const int32_t key = 8 * (1 + slots.kept);
  // With 3 kept slots the stratum is at byte 32 and the time at byte 40. The sequence number comes
  // last and settles ties.
  const SortKey by_risk_sets[3] = {{key, 8, kSortKeyDouble, kSortAscending, 0},
                                   {key + 8, 8, kSortKeyDouble, kSortDescending, 0},
                                   by_sequence};
  const SortKey* keys = slots.sorted ? by_risk_sets : &by_sequence;
  const int64_t key_count = slots.sorted ? 3 : 1;
  empty_group_file(output->output_file);
  rewind_group_file(data->raw_obs_file);
  // A group without records skips the sort and leaves the statistics file empty.
  if (count > 0) {
    const HostStatus sorted = sort_utility_file(data->raw_obs_file, output->output_file,
                                                static_cast<int32_t>(stored_bytes(slots)), count, keys, key_count,
                                                nullptr);
    if (sorted != 0) end_step_sort_failed(sorted, "the OUTPUT statistics by observation");
  }
  empty_group_file(data->raw_obs_file);
}

void read_statistics_record(OutputSetup* output, const StatisticSlots& slots, int32_t index, double* record) {
  seek_group_file(output->output_file, record_offset(slots, index));
  read_unpacked(output->output_file, slots, record);
}
