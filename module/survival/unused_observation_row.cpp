#include "survival/unused_observation_row.h"

#include "design/rows/design_rows.h"
#include "frontend/observation_record_binding.h"
#include "missing_values.h"
#include "host/number_routines.h"

bool unused_observation_row(ProcedureState* state, const double* record, double* row, double* offset) {
  if (state->has_program_statements != 0) return false;
  const double* lead = record + state->time_slot + state->time_count;
  *offset = 0;
  if (state->has_offset) {
    *offset = lead[1 + state->has_freq + state->has_weight];
    if (is_missing(*offset)) return false;
  }
  const double* numeric = record + first_model_slot(state);
  if (any_missing(numeric, state->model_design->continuous_count)) return false;
  const auto* levels = reinterpret_cast<const int32_t*>(record + first_level_slot(state));
  return compute_design_row_validated(&state->model, numeric, levels, row) == 0;
}
