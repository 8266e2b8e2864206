// Whether an observation can be used. The rules, in the order they are
// tried (the first that fails rejects the observation, which then writes
// nothing and counts only as read):
//   1. a lead value is missing (the censoring value, FREQ, WEIGHT, OFFSET=,
//      the RANDOM variable's level);
//   2. FREQ is below 1 (below 1.491668147e-154 under NOTRUNCATE);
//   3. WEIGHT is 0 or below;
//   then FREQ is truncated to an integer unless NOTRUNCATE;
//   4. with programming statements, they run for the observation (at its own
//      time when they read the time): a run that ends in DELETE rejects;
//      without statements that read the time, a missing numeric value
//      rejects; with them, a missing value of a model variable read from
//      the data set;
//   5. the design row cannot be built (an unknown CLASS level or level
//      combination; a missing value, unless the statements read the time:
//      then the event is kept and counted apart);
//   6. a time is missing or below 0, or the entry time is not below the exit
//      time.
#include <cmath>

#include "dataprep/observation_program.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/pass_context.h"
#include "design/constructed/observation_values.h"
#include "design/rows/design_rows.h"
#include "frontend/statements/observation_record_binding.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/statements/program_binding.h"
#include "host/number_routines.h"

namespace {

constexpr double kFreqFloor = 1.0;
constexpr double kFreqFloorNotruncate = 1.491668147e-154;

// Mask bits that only say a numeric value is missing.
constexpr int32_t kNumericMissingOnly = kMaskNoDesignRow | kMaskNumericMissing;

// Rules 2 and 3, and the values the lead values give, none of them missing.
// Inlined into both callers: it runs for every record of every chunk, and
// the call would cost a good part of it.
[[gnu::always_inline]] inline bool lead_values_taken(const PassContext& pass, const double* lead, AcceptedObservation* out) {
  int32_t k = 1;
  out->freq = pass.settings->has_freq ? lead[k++] : 1.0;
  out->weight = pass.settings->has_weight ? lead[k++] : 1.0;
  out->offset = pass.settings->has_offset ? lead[k++] : 0.0;
  out->random_level = pass.data->random_level_stored ? lead[k++] : 0.0;
  if (!(out->freq >= pass.freq_floor) || !(out->weight > 0)) return false;
  if (!pass.settings->notruncate) out->freq = std::floor(out->freq);
  out->w = out->freq * out->weight;
  const double status = lead[0];
  out->event = true;
  for (int32_t c = 0; c < pass.settings->censor_value_count; ++c)
    if (status == pass.settings->censor_values[c]) out->event = false;
  return true;
}

bool lead_values_usable(const PassContext& pass, const double* record, AcceptedObservation* out) {
  const double* lead = record + pass.data->time_slot + pass.data->time_count;
  return !any_missing(lead, pass.data->lead_columns) && lead_values_taken(pass, lead, out);
}

// The numeric model values: read from the record, or left by the program.
bool numeric_values_usable(PassContext& pass, double* record, AcceptedObservation* out) {
  const double* stored = record + first_model_slot(pass.data);
  const uint8_t program_mode = pass.settings->has_program_statements;
  if (program_mode == 0) {
    out->numeric = stored;
    return any_missing(stored, pass.numeric_count) == 0;
  }
  const double* time = program_mode >= 2 ? &record[pass.data->time_slot] : nullptr;
  if (time != nullptr && is_missing(*time)) return false;
  run_observation_program(pass.ledger, pass.settings, pass.design, pass.data, stored, time, pass.program_values);
  if (observation_deleted(pass.settings)) {
    if (pass.counts_rejections) ++pass.node->deleted_count;
    return false;
  }
  out->numeric = pass.program_values;
  if (program_mode == 1) return any_missing(pass.program_values, pass.numeric_count) == 0;
  // Covariates that depend on the time may be missing at the observation's
  // own time: the observation still takes part at the other times. A model
  // variable read from the data set has the same value at every time: when
  // it is missing the observation can never be used.
  return any_missing(stored + data_read_model_slot(pass.data), pass.data->data_value_block->count) == 0;
}

bool design_row_usable(PassContext& pass, double* record, AcceptedObservation* out) {
  out->levels = reinterpret_cast<const int32_t*>(record + first_level_slot(pass.design, pass.data));
  out->row_missing = false;
  if (pass.rows_are_values) {
    // The values were found complete before the row: they are the row.
    out->row = out->numeric;
    return true;
  }
  double* row = pass.data->design_row_buffer + 1;
  out->row = row;
  const int32_t mask = compute_design_row_validated(&pass.design->model, out->numeric, out->levels, row);
  if (mask == 0) return true;
  if (!pass.settings->program_reads_time || (mask & ~kNumericMissingOnly) != 0) return false;
  compute_design_row(&pass.design->model, out->numeric, out->levels, row);
  out->row_missing = true;
  return true;
}

bool times_usable(const PreparedData* data, const double* record, AcceptedObservation* out) {
  out->time = record[data->time_slot];
  if (is_missing(out->time) || out->time < 0) return false;
  if (data->time_count < 2) return true;
  out->entry_time = record[data->time_slot + 1];
  return !is_missing(out->entry_time) && out->entry_time < out->time;
}

// Rule 6; in a stratum's pass a negative time is counted.
bool times_judged(PassContext& pass, const double* record, AcceptedObservation* out) {
  if (times_usable(pass.data, record, out)) return true;
  if (pass.counts_rejections && !is_missing(out->time) && out->time < 0) ++pass.node->negative_time_count;
  return false;
}

// The times, the lead values and the numeric values lie side by side in
// the record: when one scan finds none of them missing, the tests for
// missing values of rules 1, 4 and 5 pass, and the others are tried in
// their order.
bool complete_observation_usable(PassContext& pass, double* record, AcceptedObservation* out) {
  const PreparedData* data = pass.data;
  if (!lead_values_taken(pass, record + data->time_slot + data->time_count, out)) return false;
  out->numeric = record + first_model_slot(data);
  return design_row_usable(pass, record, out) && times_judged(pass, record, out);
}

bool observation_complete(const PassContext& pass, const double* record) {
  const PreparedData* data = pass.data;
  const int32_t scanned = first_model_slot(data) - data->time_slot + pass.numeric_count;
  return any_missing(record + data->time_slot, scanned) == 0;
}

}  // namespace

bool accept_observation(PassContext& pass, double* record, AcceptedObservation* out) {
  if (pass.values_scanned_at_once && observation_complete(pass, record))
    return complete_observation_usable(pass, record, out);
  if (!lead_values_usable(pass, record, out) || !numeric_values_usable(pass, record, out) ||
      !design_row_usable(pass, record, out))
    return false;
  return times_judged(pass, record, out);
}

bool observation_times_usable(const PassContext& pass, const double* record, AcceptedObservation* out) {
  return lead_values_usable(pass, record, out) && times_usable(pass.data, record, out);
}

double smallest_usable_freq(const StepSettings* settings) {
  return settings->notruncate ? kFreqFloorNotruncate : kFreqFloor;
}

double stratum_weight_factor(const StepSettings* settings, const StratumNode* node) {
  const bool rescaled = settings->weight_normalize && settings->has_weight;
  return rescaled && node->freq_sum > 0 ? node->freq_sum / node->weight_sum : 1.0;
}

PassContext validation_context(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, StratumNode* node, double* program_values) {
  PassContext pass{};
  pass.ledger = ledger;
  pass.settings = settings;
  pass.design = design;
  pass.data = data;
  pass.node = node;
  pass.design_columns = design->model.design->column_count;
  pass.numeric_count = design->model_design->continuous_count;
  pass.freq_floor = smallest_usable_freq(settings);
  pass.program_values = program_values;
  // Without statements that read the time a missing numeric value rejects
  // the observation before its row is built.
  pass.rows_are_values = settings->has_program_statements < 2 && rows_are_continuous_values(&design->model);
  pass.values_scanned_at_once = settings->has_program_statements == 0 && pass.rows_are_values;
  return pass;
}
