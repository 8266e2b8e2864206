#include "survival/unused_observation_row.h"

#include <cassert>

#include "dataprep/observation_program.h"
#include "design/rows/design_rows.h"
#include "frontend/statements/observation_record_binding.h"
#include "missing_values.h"
#include "host/number_routines.h"

namespace {

// The numeric model values of a record whose validation stopped before
// them. Statements that read the time never get here: OUTPUT OUT= is not
// written with them.
const double* record_model_values(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                  const double* record, double* program_values) {
  const double* stored = record + first_model_slot(data);
  if (settings->has_program_statements == 0) return stored;
  assert(settings->program_reads_time == 0);
  // As in the validation, a run whose statements failed (the run reports
  // it) leaves the values the statements gave.
  static_cast<void>(run_observation_program(ledger, settings, design, data, stored, nullptr, program_values));
  return program_values;
}

}  // namespace

bool unused_observation_row(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                            const AcceptedObservation& judged, const double* record, double* program_values,
                            double* row, double* offset) {
  const double* lead = record + data->time_slot + data->time_count;
  *offset = 0;
  if (settings->has_offset) {
    *offset = lead[1 + settings->has_freq + settings->has_weight];
    if (is_missing(*offset)) return false;
  }
  const double* numeric = judged.numeric != nullptr
                              ? judged.numeric
                              : record_model_values(ledger, settings, design, data, record, program_values);
  if (any_missing(numeric, design->model_design->continuous_count)) return false;
  const auto* levels = reinterpret_cast<const int32_t*>(record + first_level_slot(design, data));
  return compute_design_row_validated(&design->model, numeric, levels, row) == 0;
}
