#include "survival/output_statistics_file.h"

#include <algorithm>

#include "dataprep/group_files.h"
#include "missing_values.h"

namespace {

double record_offset(const StatisticSlots& slots, int32_t sequence) {
  return 8.0 * slots.record_doubles() * (sequence - 1.0);
}

}  // namespace

void set_statistics_missing(const StatisticSlots& slots, double* row) {
  std::fill(row, row + slots.count(), make_missing_value(kMissingOrdinary));
}

void write_missing_statistics(ProcedureState* state, const StatisticSlots& slots, double* record, int32_t count) {
  empty_group_file(state->output_file);
  set_statistics_missing(slots, record + 1);
  for (int32_t k = 1; k <= count; ++k) {
    record[0] = k;
    write_group_file(state->output_file, record, 8LL * slots.record_doubles());
  }
}

void write_statistics_record(ProcedureState* state, const StatisticSlots& slots, const double* record) {
  seek_group_file(state->output_file, record_offset(slots, static_cast<int32_t>(record[0])));
  write_group_file(state->output_file, record, 8LL * slots.record_doubles());
}

void read_statistics_record(ProcedureState* state, const StatisticSlots& slots, int32_t sequence, double* record) {
  seek_group_file(state->output_file, record_offset(slots, sequence));
  read_group_file(state->output_file, record, 8LL * slots.record_doubles());
}
