/*
 * Chooses the names and designs the current group works with. Without BY variables they are the
 * step's own, shared by pointer and not copied. With them, a ByGroupDesigns request is filled from
 * the state and handed to clone_design_for_by_group, and the names it returns replace the step's
 * only on success.
 */
#include "dataprep/group_design.h"

#include "design/description/design_copies.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/statement_requests.h"

int32_t clone_design_for_scoring(ProcedureState* state) {
  state->design.active_parameter_names = state->design.parameter_names;
  state->design.active_parameter_labels = state->design.parameter_labels;
  RandomEffectSpec* random = state->settings.random_spec;
  if (state->settings.by_var_count == 0) {
    state->design.model.design = state->design.model_design;
    if (random != nullptr) random->group_design = random->random_design;
    return 0;
  }
  ByGroupDesigns step{};
  step.context = &state->design.model;
  step.live = state->design.model_design;
  // Element 0 of the design array is the live design and element 1 the untouched description; the
  // RANDOM design is laid out the same way.
  step.untouched = state->design.model_design + 1;
  step.group_pool = state->ledger.group_pool;
  step.by_variable_count = state->settings.by_var_count;
  step.extra_variable_count = state->settings.has_program_statements ? 1 : 0;
  step.live_names = state->design.parameter_names;
  step.live_labels = state->design.parameter_labels;
  if (random != nullptr) {
    // The block belongs to the group pool, so it outlives this local object.
    GroupArrays arrays(&state->ledger);
    step.random = arrays.make<DesignModel>(1, "the RANDOM design");
    if (arrays.failed()) return kCodeGroupMemory;
    step.random_untouched = random->random_design + 1;
    random->group_design = step.random;
  }
  const int32_t result = clone_design_for_by_group(&step);
  // Raised before the result is tested, so the code reaches the ledger on the failing path too.
  raise_completion_code(&state->ledger, step.completion_code);
  if (result != 0) return result;
  state->design.active_parameter_names = step.active_names;
  state->design.active_parameter_labels = step.active_labels;
  return 0;
}
