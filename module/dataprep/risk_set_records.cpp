/*
 * Assigns each value of a risk-set record its index in a row of doubles, and centres such rows in
 * place. One overload picks the layout kind from the settings and the group's data and hands it to
 * the other, which numbers the fields with a running counter; a caller may also name the kind
 * itself. Centring finds the design values and the OFFSET through the resulting indices.
 */
#include "dataprep/risk_set_records.h"

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"
#include "missing_values.h"

RiskSetRecord risk_set_record_layout(const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                                    RiskSetLayoutKind kind) {
  RiskSetRecord r{};
  r.kind = kind;
  r.exit_time = r.entry_time = -1;
  r.subject_key = r.censoring_weight = -1;
  int32_t next = 0;
  const bool entry_times = settings->time_input_kind != kTimeSingle;
  const bool competing = kind == kLayoutCompeting;
  if (competing && (settings->cov_kind & kCovarianceAggregated) != 0) {
    r.subject_key = 0;
    // The ID values fill whole doubles: 24 bytes take indices 0 to 2, so the exit time gets 3.
    next = settings->id_value_bytes / 8;
  }
  if (competing || kind == kLayoutTimed || (kind == kLayoutRawValue && entry_times)) {
    r.exit_time = next++;
    if (data->time_count > 1) r.entry_time = next++;
  }
  r.status = next++;
  r.freq = settings->has_freq ? next++ : -1;
  r.weight = settings->has_weight ? next++ : -1;
  r.offset = settings->has_offset ? next++ : -1;
  r.random_level = data->random_level_stored ? next++ : -1;
  // Absent fields use no index: a plain record with FREQ, OFFSET and 3 design columns has status
  // 0, freq 1, offset 2, values 3 and length 6.
  r.values = next;
  // The design values are those of the MODEL design; a RANDOM design's
  // columns are never stored in the records.
  r.stored_values = kind == kLayoutRawValue || (competing && settings->program_reads_time) ? 1 : 0;
  r.value_count = r.stored_values ? data->model_value_count : design->model.design->column_count;
  r.length = r.values + r.value_count;
  // G takes the index just past the values, so value_count leaves it out while length includes it.
  if (competing) r.censoring_weight = r.length++;
  r.centred = kind == kLayoutPlain || kind == kLayoutExpanded ? 1 : 0;
  return r;
}

RiskSetRecord risk_set_record_layout(const StepSettings* settings, const DesignRoom* design, const PreparedData* data) {
  const uint8_t program_mode = settings->has_program_statements;
  const bool reread = settings->risk_set_flag || data->risk_sets_reread;
  RiskSetLayoutKind kind = kLayoutPlain;
  // The first match wins, so BAYES intervals take precedence over competing risks, and both over
  // programming statements.
  if (settings->bayes != nullptr && settings->bayes->interval_count > 0)
    kind = kLayoutTimed;
  else if (settings->competing_risks)
    kind = kLayoutCompeting;
  else if (program_mode == 2 || program_mode == 3)
    kind = program_mode == 2 || data->risk_sets_reread ? kLayoutRawValue : kLayoutExpanded;
  else if (settings->time_input_kind != kTimeSingle && data->paired_records == 0)
    kind = reread ? kLayoutTimed : kLayoutExpanded;
  return risk_set_record_layout(settings, design, data, kind);
}

void centre_row(int32_t columns, const double* means, double* row) {
  for (int32_t j = 0; j < columns; ++j)
    if (!is_missing(row[j])) row[j] -= means[j];
}

// `columns` also locates the OFFSET's mean, so it must be the full count of design means.
void centre_offset(const RiskSetRecord& layout, int32_t columns, const double* means, double* record) {
  if (layout.offset >= 0) record[layout.offset] -= means[columns];
}

void centre_record(const RiskSetRecord& layout, int32_t columns, const double* means, double* record) {
  centre_row(columns, means, record + layout.values);
  centre_offset(layout, columns, means, record);
}
