// The design of the MODEL statement: built from the parsed effect list and
// the CLASS settings, levelized over the whole input, then its columns laid
// out and named. With BY variables an untouched copy is kept beside it,
// from which every BY group levelizes its own design.
#include <algorithm>

#include "design/description/build_effect_table.h"
#include "design/description/constructed_labels.h"
#include "design/description/design_copies.h"
#include "design/description/effect_level_layout.h"
#include "design/description/parameter_names.h"
#include "design/description/unique_parameter_names.h"
#include "design/levels/levelize_design.h"
#include "design/levels/observation_source.h"
#include "design/syntax/list_reading.h"
#include "effect_syntax.h"
#include "frontend/statements/class_coding.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/step_memory.h"
#include "host/step_records.h"
#include "frontend/statements/random_statement.h"
#include "frontend/statements/variable_descriptor.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/module_globals.h"
#include "parse_record.h"

namespace {

// Wraps a module routine as a host callback in `slot`, replacing the one
// there; a refused wrap ends the step.
void wrap_routine(StepSettings* settings, void* routine, void** slot) {
  if (*slot != nullptr) check_host_call(host_release_callback(*slot));
  *slot = nullptr;
  const ModuleGlobals& g = module_globals();
  const HostStatus status =
      host_wrap_callback(routine, slot, g.host_vector->procedure_context->program_context, g.module_data);
  if (status >= 0 && *slot != nullptr) return;
  if (status < 0) host_report_status(0, status);
  end_step_after_discard(settings, kCodeSetupFailure);
}

void build_name_tables(StepLedger* ledger, DesignRoom* design_room) {
  const DesignModel* design = design_room->model_design;
  const int32_t p = design->column_count;
  design_room->parameter_names = make_step_array<ColumnNameRef>(ledger, p);
  design_room->parameter_labels = make_step_array<ColumnNameRef>(ledger, p);
  for (int32_t j = 0; j < p; ++j) {
    const char* name = design->parameter_names[j];
    const char* label = design->parameter_labels[j];
    design_room->parameter_names[j] = {cstring_length(name), name};
    design_room->parameter_labels[j] = {cstring_length(label), label};
    design_room->parameter_name_width =
        std::max(design_room->parameter_name_width, design_room->parameter_names[j].length);
    design_room->parameter_label_width =
        std::max(design_room->parameter_label_width, design_room->parameter_labels[j].length);
  }
}

// The model's names that are not variables of the input data set (the
// parser's model variable list; the programming statements may define
// them) become continuous variables of their own, numbered 0 and below.
void provide_extra_variables(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, DesignModel* design) {
  const ModelVariableList* list = design_room->model_variable_list;
  if (list == nullptr || list->name_count <= 0 || list->names == nullptr) return;
  auto* provider = make_step_record<VariableProvider>(ledger);
  provider->continuous_count = list->name_count;
  provider->continuous_datum = list->names;
  void* routine = nullptr;
  wrap_routine(settings, reinterpret_cast<void*>(&make_variable_descriptor), &routine);
  provider->provide = reinterpret_cast<VariableProviderFn>(routine);
  design->provider = provider;
}

}  // namespace

int32_t model_effect_count(const DesignRoom* design) { return design->model_design->effect_count; }

void build_model_design(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit,
                        StatementNode* model) {
  const StatementNode* proc = current_step_context()->parse_record->statements;
  auto* design = make_step_array<DesignModel>(ledger, settings->by_var_count > 0 ? 2 : 1);
  design->flags = kDesignFullRank | kDesignCreated;
  if (class_coding_is_glm(proc)) design->flags &= static_cast<uint8_t>(~kDesignFullRank);
  design->level_width_setting = settings->class_format_width;
  design_room->model_design = design;
  design_room->model.design = design;

  provide_extra_variables(ledger, settings, design_room, design);

  const bool full_rank = (design->flags & kDesignFullRank) != 0;
  design_room->glm_coding = full_rank ? 0 : 1;
  // The model has no intercept; the design's message says why a build failed.
  const int32_t built = build_effect_table(design, settings->input_data, kSlotContinuousList, kSlotClassList, model,
                                           kSlotModelEffects, 1, full_rank ? 1 : 0);
  // The description's own code: warnings of the EFFECT statements, or the
  // code of what refused the build.
  if (built != 0) host_end_step(std::max<int32_t>(kCodeStatementError, design->completion_code), 0);
  if (design->completion_code > 0) raise_completion_code(ledger, design->completion_code);
  // Effect 0 is a model effect like the others: with full-rank coding its
  // first CLASS member loses its reference level.
  design->flags &= static_cast<uint8_t>(~kDesignNoIntercept);
  if (design->effect_count == 0) host_write_message(kCatalogueProcedure, kMessageNoModelEffects);
  // Until a selection leaves effects out, every effect is in the model.
  fit->effects_in_model = design->effect_count;
  apply_class_settings(design, proc);
}

void levelize_model_design(ProcedureState* state) {
  DesignModel* design = state->design.model_design;
  const bool by_groups = state->settings.by_var_count > 0;
  if (by_groups) copy_design_description(state->design.model.input->pool, design, design + 1);
  // The step names the columns itself, after the levelization; values are
  // not rescaled; with BY groups the whole input is read through the
  // alternative closures.
  design->flags |= kDesignCallerNames | kDesignNotRescaled | (by_groups ? kDesignAlternativeInput : 0);
  const int32_t result = design->provider != nullptr
                             ? levelize_design_over_input(&state->design.model, state->design.model.input->pool)
                             : levelize_design(&state->design.model);
  if (result != kLevelizeDone) {
    if (result == kLevelizeNoUsableObservations) host_write_message(kCatalogueProcedure, kMessageNoUsableObservations);
    raise_completion_code(&state->ledger, kCodeDataProblem);
    end_step_after_discard(&state->settings, kCodeUnusableInput);
  }
  // A threaded level pass that fell back after a worker failed has said so
  // and raised the design's code.
  if (design->completion_code > 0) raise_completion_code(&state->ledger, design->completion_code);
  design->flags &= static_cast<uint8_t>(~kDesignAlternativeInput);
  wrap_routine(&state->settings, reinterpret_cast<void*>(&rewind_observation_input), &state->design.model.rewind);
  wrap_routine(&state->settings, reinterpret_cast<void*>(&fetch_next_observation),
               &state->design.model.next_observation);
  if (state->settings.random_spec != nullptr) process_random_statement(state);

  // Label mode: column 0 is named after its effect, never "Intercept".
  design->flags |= kDesignNoIntercept;
  label_constructed_effects(&state->design.model, 0, nullptr);
  layout_effect_levels(&state->design.model, 0, nullptr);
  build_parameter_names(&state->design.model, 0, nullptr);
  // The columns become variables of OUTEST= and are named in TEST, where
  // names match ignoring case: the later of two columns named alike (the
  // CLASS column "gb" and the variable gb, "grpX" and "grpx") gets a
  // number ("gb2").
  make_parameter_names_unique(&state->design.model);
  design->flags &= static_cast<uint8_t>(~kDesignNoIntercept);
  build_name_tables(&state->ledger, &state->design);
}
