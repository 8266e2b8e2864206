// Without programming statements every numeric variable the model reads must
// come from the input data set; a variable that no data-set column stands
// behind ends the step before anything is read.
#include "frontend/statements/model_variable_check.h"

#include "design/description/design_model.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/procedure_state.h"
#include "frontend/ground/step_end.h"
#include "host/host_entries.h"
#include "variable_entry.h"

namespace {

void require_data_set_column(StepSettings* settings, const ClassVariable& variable) {
  const VariableEntry* entry = variable.variable;
  if (entry == nullptr || entry->type != kVariableNumeric || entry->number >= 1) return;
  host_write_message(kCatalogueProcedure, kMessageVariableNotInData, static_cast<int32_t>(entry->name_length),
                     entry->name);
  end_step_after_discard(settings, kCodeSetupFailure);
}

}  // namespace

void check_model_variables_in_data(StepSettings* settings, DesignRoom* design_room) {
  const DesignModel* design = design_room->model_design;
  if (design == nullptr) return;
  for (int32_t j = 0; j < design->continuous_count; ++j) require_data_set_column(settings, design->continuous[j]);
  for (int32_t j = 0; j < design->class_count; ++j) require_data_set_column(settings, design->classes[j]);
}
