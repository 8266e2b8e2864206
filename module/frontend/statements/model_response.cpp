// The response of the MODEL statement: the time variable (or the stop time
// of the (start, stop) form), the start time or ENTRYTIME=, the censoring
// variable with its censoring values, EVENTCODE= and OFFSET=. The
// variables become the design context's references, in the order time,
// start or entry time, censoring variable, OFFSET= variable.
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "variable_entry.h"

namespace {

void bind_variable(StepSettings* settings, const StatementNode* model, int slot, VariableRef* ref) {
  const int32_t number = slot_integers(model, slot)[0];
  const HostStatus status = host_get_variable(settings->input_data, number, &ref->variable);
  if (status < 0) check_status(status);
}

// A variable that enters the design as a CLASS or continuous variable.
bool is_design_variable(const DesignModel* design, const VariableEntry* v) {
  for (int32_t i = 0; i < design->continuous_count; ++i)
    if (design->continuous[i].variable != nullptr && design->continuous[i].variable->number == v->number) return true;
  for (int32_t i = 0; i < design->class_count; ++i)
    if (design->classes[i].variable != nullptr && design->classes[i].variable->number == v->number) return true;
  return false;
}

void read_censoring_values(StepLedger* ledger, StepSettings* settings, const StatementNode* model) {
  settings->censor_value_count = slot_number_count(model, kModelCensorValuesSlot);
  settings->censor_values = make_step_array<double>(ledger, settings->censor_value_count);
  if (settings->censor_value_count > 0)
    std::memcpy(settings->censor_values, slot_numbers(model, kModelCensorValuesSlot),
                sizeof(double) * static_cast<size_t>(settings->censor_value_count));
}

// EVENTCODE= names the events of interest; a value that also marks a
// censored observation would make the two indistinguishable.
void read_event_code(StepSettings* settings, const StatementNode* model) {
  if (!slot_present(model, kModelEventCodeSlot)) return;
  const double code = slot_number(model, kModelEventCodeSlot, 0.0);
  for (int32_t k = 0; k < settings->censor_value_count; ++k) {
    if (settings->censor_values[k] == code) {
      host_write_message(kCatalogueProcedure, kMessageEventCodeIsCensoring);
      host_end_step(kCodeStatementError, 0);
    }
  }
  settings->event_code = code;
  settings->use_engine_bridge = slot_number(model, kModelEventMethodSlot, 0.0) != 0.0 ? 1 : 0;
  settings->exponential_censoring_weights = slot_number(model, kModelCensorWeightsSlot, 0.0) != 0.0 ? 1 : 0;
}

}  // namespace

void bind_model_response(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                         const StatementNode* model) {
  const bool start_stop = slot_present(model, kModelStartTimeSlot);
  const bool entry_time = slot_present(model, kModelEntryTimeSlot);
  if (start_stop && entry_time) host_write_message(kCatalogueProcedure, kMessageEntryTimeWithStartStop);
  settings->time_input_kind = start_stop ? kTimeStartStop : entry_time ? kTimeEntryTime : kTimeSingle;
  const int second_time = start_stop ? kModelStartTimeSlot : entry_time ? kModelEntryTimeSlot : -1;
  const bool censoring = slot_present(model, kModelCensorVariableSlot);
  const bool offset = slot_present(model, kModelOffsetSlot);

  DesignContext& context = design_room->model;
  auto* refs = make_step_array<VariableRef>(ledger, 1 + (second_time >= 0) + censoring + offset);
  int32_t k = 0;
  bind_variable(settings, model, kModelTimeSlot, &refs[k++]);
  if (second_time >= 0) bind_variable(settings, model, second_time, &refs[k++]);
  context.responses = refs;
  context.response_count = k;

  const DesignModel* design = design_room->model_design;
  if (censoring) {
    context.censor_var = &refs[k++];
    bind_variable(settings, model, kModelCensorVariableSlot, context.censor_var);
    settings->has_censor_variable = 1;
    const VariableEntry* v = context.censor_var->variable;
    if (is_design_variable(design, v)) {
      host_write_message(kCatalogueProcedure, kMessageCensorIsDesignVariable, static_cast<int32_t>(v->name_length),
                         v->name);
      raise_completion_code(ledger, kCodeWarning);
    }
  }
  read_censoring_values(ledger, settings, model);
  // Without a list no value marks a censored observation, so every
  // observation is an event: said in the log, for a status variable
  // usually holds a value that means censored.
  if (censoring && settings->censor_value_count == 0) {
    const VariableEntry* v = context.censor_var->variable;
    const auto length = static_cast<int32_t>(v->name_length);
    host_write_message(kCatalogueProcedure, kMessageNoCensoringValues, length, v->name, length, v->name);
  }
  read_event_code(settings, model);
  if (offset) {
    context.offset_var = &refs[k++];
    bind_variable(settings, model, kModelOffsetSlot, context.offset_var);
    const VariableEntry* v = context.offset_var->variable;
    if (is_design_variable(design, v)) {
      host_write_message(kCatalogueProcedure, kMessageOffsetIsDesignVariable, static_cast<int32_t>(v->name_length),
                         v->name);
      end_step_after_discard(settings, kCodeStatementError);
    }
    settings->has_offset = 1;
  }
}
