// The bridges the output set-up loads: the post-fitting bridge, told the
// step's settings, and the optimizer bridge behind restricted refits,
// frailty fits and posterior-mode searches, with the evaluators its users
// run through it. A bridge the step needs but cannot load ends the step.
#include "bridge_objects.h"
#include "frontend/ground/bridge_loading.h"
#include "frontend/statements/output_setup_steps.h"
#include "frontend/statements/postfit_statement_checks.h"
#include "frontend/statements/statement_options.h"
#include "frontend/ground/graphics_state.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "parse_record.h"

namespace {

// Both bridges are loaded under the same procedure name. Each has its own constant, which goes to
// load_required_bridge with that bridge's name and the text saying what the step needs it for.
constexpr char kPostfitProcedureName[] = "Tolma";
constexpr char kOptimizerProcedureName[] = "Tolma";
constexpr char kProcedureLabel[] = "PROC TOLMA";
// The PROC statement's PLOTS=NONE option bit (flag byte 1).
constexpr int kPlotsFlagByte = 1;
constexpr uint8_t kPlotsNoneBit = 0x01;

using DesignCopyFn = DesignModel* (*)(PostfitBridge* bridge, int64_t, int64_t, int64_t);
using DesignFn = int64_t (*)(PostfitBridge* bridge, DesignModel* design);
using StartStepFn = int64_t (*)(PostfitBridge* bridge, int64_t, const char* name);
using OptionsFn = int64_t (*)(OptimizerHandle* handle, OptimizerOptionsRecord* options, StatementNode* node);

// Relies on the order of the selection codes: each code from kSelectionForward up counts as a
// stepwise selection. define_selection_tables draws the line at the same code, so a new code must
// be placed with both in mind.
bool stepwise_selection(const StepSettings* settings) { return settings->selection >= kSelectionForward; }

// Writes the step's settings into the flag bytes of the loaded bridge and then runs its start
// operation, so that the operation finds the flags already filled in.
void tell_postfit_settings(StepSettings* step_settings, OutputSetup* output, PostfitBridge* bridge) {
  uint8_t* settings = bridge->module_flags;
  // The PROC statement is taken as the first node of the parse record's statements; its own option
  // bits are read below.
  const StatementNode* proc = current_step_context()->parse_record->statements;
  settings[kPostfitSettingsMade] = 1;
  const bool plots_none = (step_settings->plot_request & kPlotNone) != 0;
  // A graphics_state of 1 gives 0 here whatever PLOTS= says. Otherwise the flag is 1 when
  // kPlotNone is requested or step_graphics_state does not answer 1; that function is called only
  // if neither earlier test has settled the result.
  settings[kPostfitGraphicsOff] =
      step_settings->graphics_state != 1 && (plots_none || step_graphics_state(step_settings, output) != 1);
  settings[kPostfitNoprint] = step_settings->noprint;
  settings[kPostfitSelectionSetting] = stepwise_selection(step_settings);
  settings[kPostfitPlotsSuppressed] = (proc->flags[kPlotsFlagByte] & kPlotsNoneBit) != 0;
  settings[kPostfitBayesianSetting] = step_settings->bayes != nullptr;
  // The start operation is optional: a bridge that does not offer it is left with its flags alone.
  if (void* start = bridge_operation(bridge->operations, kPostfitStartStep))
    reinterpret_cast<StartStepFn>(start)(bridge, -1, kProcedureLabel);
}

// With BY groups a selection changes the design from group to group: the
// bridge takes its own copy of the design, and the step's design is put
// back afterwards.
void hand_design_copy(StepSettings* settings, DesignRoom* design_room, PostfitBridge* bridge) {
  // Without BY groups, without a stepwise selection or without a design, the bridge gets no copy.
  if (settings->by_var_count == 0 || !stepwise_selection(settings) || design_room->model.design == nullptr) return;
  void* copy = bridge_operation(bridge->operations, kPostfitSelection);
  void* set = bridge_operation(bridge->operations, kPostfitSetDesign);
  // Both operations are looked up before either runs, so no copy is made that could not be handed
  // over.
  if (copy == nullptr || set == nullptr) return;
  DesignModel* saved = design_room->model.design;
  if (DesignModel* design = reinterpret_cast<DesignCopyFn>(copy)(bridge, 0, 0, 1))
    reinterpret_cast<DesignFn>(set)(bridge, design);
  // The saved pointer is put back even when the copy operation returned null, so the step goes on
  // with the design it had before the call.
  design_room->model.design = saved;
}

}  // namespace

void set_up_postfit_bridge(ProcedureState* state, const OutputSetupCalls& calls) {
  PostfitBridge* bridge = state->inference.postfit_bridge;
  // Without a bridge record there is nothing to load or to drop.
  if (bridge == nullptr) return;
  // NOFIT and the score selection drop the post-fitting statements and return before the load, so
  // the bridge is not loaded for them.
  if (state->settings.nofit || state->settings.selection == kSelectionScore) {
    drop_postfit_statements_nofit(state, 1);
    return;
  }
  if (state->settings.bayes != nullptr && state->settings.bayes->spline_count != 0) {
    drop_postfit_statements_bayes_model(state, 2);
    return;
  }
  // The load comes before the first use of the item store and of the bridge's operations below; a
  // failed load ends the step.
  load_required_bridge(&state->ledger, &state->output, kPostfitBridgeName, &bridge->module, bridge, &bridge->names,
                       kPostfitProcedureName,
                       "the post-fitting statements (ESTIMATE, LSMEANS, LSMESTIMATE, SLICE, STORE)");
  // The store gets pointers into the step's own state, so that state must outlive the bridge's use
  // of them.
  if (PostfitItemStore* store = bridge->item_store) {
    store->procedure_state = state;
    store->design_context = &state->design.model;
    store->model_access = calls.make_postfit_model_access(&state->ledger, &state->settings, &state->design,
                                                          &state->data, &state->fit, &state->inference);
  }
  tell_postfit_settings(&state->settings, &state->output, bridge);
  hand_design_copy(&state->settings, &state->design, bridge);
}

void set_up_optimizer_bridge(ProcedureState* state, const OutputSetupCalls& calls) {
  const bool spline_model = state->settings.bayes != nullptr && state->settings.bayes->spline_count != 0;
  // Any one of the three users is enough to load the optimizer. With none of them, fit.optimizer
  // and the evaluator slots are left as they were.
  if (state->fit.parameter_subset == nullptr && state->settings.random_spec == nullptr && !spline_model) return;
  auto* handle = make_step_record<OptimizerHandle>(&state->ledger);
  state->fit.optimizer = handle;
  load_required_bridge(&state->ledger, &state->output, kOptimizerBridgeName, &handle->module, handle, &handle->names,
                       kOptimizerProcedureName, "restricted refits, frailty fits and posterior-mode searches");
  state->fit.optimizer_live = -1;
  // The NLOPTIONS statement is applied only after the load, because the operation is looked up in
  // the loaded bridge. A missing operation ends the step just as a nonzero result does, so the
  // options are not silently ignored.
  if (state->fit.nloptions_statement != nullptr) {
    void* apply = bridge_operation(handle->operations, kOptimizerOptions);
    if (apply == nullptr ||
        reinterpret_cast<OptionsFn>(apply)(handle, handle->options, state->fit.nloptions_statement) != 0)
      end_step_after_discard(&state->settings, kCodeSetupFailure);
  }
  // The subset selector runs before the Newton slot is set, so a Newton evaluator found here
  // replaces whatever the slot held. A null answer leaves the slot alone.
  if (state->fit.parameter_subset != nullptr) {
    calls.select_loglik_subset(state);
    // The score statistics of the refits evaluate the full model.
    if (LoglikNewtonFn newton = calls.newton_evaluator_for(&state->settings, &state->data))
      state->fit.loglik_newton = newton;
  }
  // This selector runs last: if the step has both a parameter subset and a RANDOM statement, what
  // it stores stands over the choices made above.
  if (state->settings.random_spec != nullptr) calls.select_loglik_random(state);
}
