// Two ways to count. Without entry times and without programs that read
// the time, the records read up to a group's closing record are exactly
// its risk set, so one forward walk serves all groups: the at-risk sum is
// never reset. Otherwise each group re-reads the stratum's first records:
// a record is at risk at time t only when its entry time is below t (not
// tested for t at or below 0) and, when the covariates depend on the time,
// only when the programming statements give it complete values at t.
#include "dataprep/at_risk_counts.h"

#include <cstdlib>

#include "dataprep/group_files.h"
#include "dataprep/observation_program.h"
#include "frontend/ground/procedure_state.h"
#include "host/number_routines.h"

namespace {

bool is_event(const RiskSetRecord& layout, const double* record) {
  return std::abs(record_status(layout, record)) == kRecordClosingEvent;
}

void write_row(PreparedData* data, double time, double at_risk, double events) {
  const AtRiskRow row{time, at_risk, events};
  write_group_file(data->at_risk_file, &row, sizeof row);
}

void count_forward(PreparedData* data, const StratumNode* node, PassRecords& records,
                   const RiskSetRecord& layout, double* record) {
  records.seek(0);
  seek_group_file(data->tied_group_file, node->group_offset);
  double at_risk = 0;
  int32_t previous = 0;
  for (int32_t g = 0; g < node->group_count; ++g) {
    TiedGroupEntry entry{};
    read_group_file(data->tied_group_file, &entry, sizeof entry);
    double events = 0;
    for (int32_t k = previous; k < entry.record_number; ++k) {
      records.read(record, 8 * static_cast<int64_t>(layout.length));
      at_risk += record_freq(layout, record);
      if (is_event(layout, record)) events += record_freq(layout, record);
    }
    previous = entry.record_number;
    write_row(data, entry.time, at_risk, events);
  }
}

void count_per_group(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, const StratumNode* node, PassRecords& records,
                     const RiskSetRecord& layout, double* record, double* values) {
  const bool programs = settings->program_reads_time;
  const int32_t numeric_count = design->model_design->continuous_count;
  int32_t previous = 0;
  for (int32_t g = 0; g < node->group_count; ++g) {
    seek_group_file(data->tied_group_file, node->group_offset + g * static_cast<double>(sizeof(TiedGroupEntry)));
    TiedGroupEntry entry{};
    read_group_file(data->tied_group_file, &entry, sizeof entry);
    const double t = entry.time;
    double at_risk = 0;
    double events = 0;
    records.seek(0);
    for (int32_t k = 0; k < entry.record_number; ++k) {
      records.read(record, 8 * static_cast<int64_t>(layout.length));
      if (layout.entry_time >= 0 && t > 0 && !(record[layout.entry_time] < t)) continue;
      if (programs) {
        run_observation_program(ledger, settings, design, data, record + layout.values, &t, values);
        if (any_missing(values, numeric_count)) continue;
      }
      const double freq = record_freq(layout, record);
      at_risk += freq;
      const bool at_this_time = layout.exit_time >= 0 ? record[layout.exit_time] == t : k >= previous;
      if (is_event(layout, record) && at_this_time) events += freq;
    }
    previous = entry.record_number;
    write_row(data, t, at_risk, events);
  }
}

}  // namespace

void write_at_risk_counts(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, const StratumNode* node, PassRecords& records,
                          const RiskSetRecord& layout, double* program_values) {
  double* record = data->observation_record;
  if (layout.entry_time < 0 && !settings->program_reads_time)
    count_forward(data, node, records, layout, record);
  else
    count_per_group(ledger, settings, design, data, node, records, layout, record, program_values);
}
