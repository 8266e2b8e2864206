#include "frontend/statements/direct_adjustment_request.h"

#include "design/description/design_model.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/text_routines.h"
#include "variable_entry.h"

namespace {

// Option slots of the BASELINE statement.
constexpr int kGroupSlot = 29;
constexpr int kDifferenceSlot = 31;

int32_t class_variable_named(const DesignModel* design, const TextValue& name) {
  for (int32_t k = 0; k < design->class_count; ++k) {
    const VariableEntry* v = design->classes[k].variable;
    if (compare_names_upcased(v->name, v->name_length, name.text, name.length, 0) == 0) return k;
  }
  return -1;
}

int32_t first_effect_with(const DesignModel* design, int32_t class_var) {
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    for (int32_t m = 0; m < effect.class_count; ++m)
      if (effect.class_members[m] == class_var) return e;
  }
  return -1;
}

void refuse_group(StepSettings* settings, int32_t message, const TextValue& name) {
  host_write_message(kCatalogueProcedure, message, static_cast<int32_t>(name.length), name.text);
  settings->diradj_request = nullptr;
  end_step_after_discard(settings, kCodeStatementError);
}

void resolve_group(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room,
                   DirectAdjustmentRequest* request, const TextValue& name) {
  const DesignModel* design = design_room->model_design;
  const int32_t k = class_variable_named(design, name);
  if (k < 0) refuse_group(settings, kMessageGroupNotClass, name);
  const int32_t effect = first_effect_with(design, k);
  if (effect < 0) refuse_group(settings, kMessageGroupNotInModel, name);
  request->grouped = 1;
  request->group_class_var = k;
  request->group_effect = effect;
  const VariableEntry* v = design->classes[k].variable;
  if (v->type != kVariableCharacter) return;
  const int32_t slots = request->difference_data != nullptr ? 2 : 1;
  for (int32_t s = 0; s < slots; ++s) {
    GroupValueSlot& slot = request->group_value_slots[s];
    slot.length = v->length;
    slot.text = make_step_array<char>(ledger, v->length);
  }
}

}  // namespace

void resolve_direct_adjustment(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output) {
  DirectAdjustmentRequest* request = settings->diradj_request;
  if (request == nullptr) return;
  const StatementNode* node = request->statement;
  request->difference_data = slot_data_set(node, kDifferenceSlot);
  if (request->difference_data != nullptr && output->baseline_data == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageDifferenceWithoutOut);
    raise_completion_code(ledger, kCodeWarning);
    request->difference_data = nullptr;
  }
  if (const TextValue* group = slot_text(node, kGroupSlot); group != nullptr)
    resolve_group(ledger, settings, design, request, *group);
  if (request->difference_data == nullptr || request->grouped) return;
  if (settings->strata_var_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageDifferenceWithoutCurves);
    end_step_after_discard(settings, kCodeStatementError);
  }
  if (settings->strata_var_count == 1)
    request->stratum_value_pair = make_step_array<char>(ledger, 2.0 * settings->strata_vars[0].raw_width);
}
