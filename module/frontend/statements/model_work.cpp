// The work the MODEL statement sets up for the fit and its tables: the
// event sums and centring vectors, the effects' status characters and
// names, the Type 1 work and the iteration-history store. All of it comes
// from the step pool.
#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/ground/step_memory.h"

namespace {

// Under the MULTIPLE rules an effect of several members may be shown as a
// set ("<=" and a blank) in the selection tables.
constexpr int32_t kSetMarkWidth = 2;

int32_t member_count(const ModelEffect& e) { return e.continuous_count + e.class_count + e.constructed_count; }

void build_effect_names(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room) {
  const DesignModel* design = design_room->model_design;
  const bool sets_shown = settings->hierarchy == kHierarchyMultiple || settings->hierarchy == kHierarchyMultipleClass;
  design_room->effect_names = make_step_array<EffectName>(ledger, design->effect_count);
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    EffectName& name = design_room->effect_names[e];
    name.text = effect.name != nullptr ? effect.name : "";
    while (name.text[name.length] != '\0') ++name.length;
    const int32_t shown = name.length + (sets_shown && member_count(effect) > 1 ? kSetMarkWidth : 0);
    design_room->effect_name_width = std::max(design_room->effect_name_width, shown);
  }
}

}  // namespace

void allocate_model_work(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, FitState* fit) {
  const DesignModel* design = design_room->model_design;
  const int32_t p = design->column_count;
  const int32_t n = design->effect_count;
  fit->event_row_sum = make_step_array<double>(ledger, p + 1.0);
  fit->centering_vector = make_step_array<double>(ledger, p + 1.0);
  fit->effect_status = make_step_array<char>(ledger, n);
  build_effect_names(ledger, settings, design_room);
  if (settings->type1) {
    fit->type1_work = make_step_record<Type1Work>(ledger);
    fit->type1_work->log_likelihoods = make_step_array<double>(ledger, n);
    fit->type1_work->degrees_of_freedom = make_step_array<int32_t>(ledger, n);
    fit->type1_work->column_status = make_step_array<char>(ledger, p);
  }
  if (settings->itprint && !settings->noprint) fit->iteration_history = make_step_record<IterationHistory>(ledger);
}
