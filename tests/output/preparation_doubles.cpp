#include "tests/output/preparation_doubles.h"

#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/step_memory.h"
#include "frontend/subsystem_routines.h"

std::function<int32_t(ProcedureState*)>& preparation_script() {
  static std::function<int32_t(ProcedureState*)> script;
  return script;
}

// The buffers the set-up's definitions bind to: the statistic row, the
// STRATA key and raw values and the observation record's first slots.
void layout_observation_record(ProcedureState* state) {
  const int32_t p = state->model_design->column_count;
  state->observation_record = make_step_array<double>(state, 8.0 + state->id_value_bytes / 8.0);
  state->statistic_row = make_step_array<double>(state, std::max(4 * p + 10, 25));
  state->strata_key_buffer = make_step_array<char>(state, std::max(state->strata_key_width, 1));
  state->strata_value_area = make_step_array<double>(state, std::max(state->strata_raw_width / 8, 1));
}

void bind_inest_data_set(ProcedureState*) {}

void install_event_time_hook(ProcedureState*) {}

int32_t prepare_by_group(ProcedureState* state) {
  return preparation_script() ? preparation_script()(state) : 1;
}
