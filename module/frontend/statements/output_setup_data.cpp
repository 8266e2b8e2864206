// The output data sets of the step, the effects ASSESS checks, and the
// step's utility files.
#include <algorithm>

#include "design/description/design_model.h"
#include "effect_syntax.h"
#include "frontend/statements/baseline_table_definitions.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "frontend/statements/direct_adjustment_request.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/ground/graphics_state.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/option_slots.h"
#include "frontend/statements/output_data_sets.h"
#include "frontend/ground/output_rows.h"
#include "frontend/statements/output_setup_steps.h"
#include "frontend/ground/step_end.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "frontend/statements/baseline_data_sets.h"
#include "host/host_entries.h"
#include "host/text_routines.h"

namespace {

// The ASSESS statement's VAR= effects.
constexpr int kAssessVarSlot = 1;

// An output data set the host could not create ends the step: its writers
// would otherwise write to a data set that was never opened.
void require_created(StepSettings* settings, int32_t result, const char* which) {
  // Zero means created. For any other result the message names the option at fault before the step
  // ends.
  if (result == 0) return;
  host_write_message(kCatalogueProcedure, kMessageOutputDataSetNotCreated, which);
  end_step_after_discard(settings, kCodeStepMemory);
}

// The first curve the plots ask for, for the note that drops them.
const char* first_plot_kind(int32_t request) {
  // The tests run in a fixed order and the first match wins: a request for both survival and
  // cumulative incidence gives SURVIVAL. A request with none of these bits also falls back to
  // SURVIVAL.
  if (request & kPlotSurvival) return "SURVIVAL";
  if (request & kPlotCumulativeHazard) return "CUMHAZ";
  if (request & kPlotMeanFunction) return "MCF";
  if (request & kPlotCumulativeIncidence) return "CIF";
  return "SURVIVAL";
}

// Compares the request bits as a number: 0 and kPlotNone alone both mean no curves. This is
// narrower than a test for nonzero, which kPlotNone alone would pass.
bool curves_plotted(const StepSettings* settings) { return settings->plot_request > kPlotNone; }

// Runs in three stages: the covariate rows, then the removal of outputs that a time-reading
// program rules out, then the creation of what is left. The removal must come before the creation,
// or data sets would be created that the step then drops.
void define_baseline_outputs(ProcedureState* state) {
  // The reference row is built only when there are neither baseline covariates nor a direct
  // adjustment request. A direct adjustment without covariates passes through both branches
  // untouched.
  if (state->settings.baseline_covariates != nullptr) {
    bind_baseline_covariate_columns(state);
  } else if (state->settings.diradj_request == nullptr) {
    state->output.baseline_reference_row =
        make_step_array<ReferenceCell>(&state->ledger, reference_row_cells(&state->settings, &state->design));
    if (curves_plotted(&state->settings))
      define_reference_set_table(&state->ledger, &state->settings, &state->design, &state->data, &state->output);
    // Reached only without covariates and without direct adjustment. Taking the larger of the two
    // codes keeps a higher completion code raised earlier from being lowered.
    if (state->settings.plot_request & kPlotOverlayByGroup) {
      host_write_message(kCatalogueProcedure, kMessagePlotOptionNeedsCovariates, "BYGROUP");
      end_step_after_discard(&state->settings,
                             std::max(state->ledger.completion_code, static_cast<int32_t>(kCodeStatementError)));
    }
  }
  // Both cases are warnings, and the step goes on. Clearing the pointer and the request is what
  // turns the outputs off, since the code below and open_step_utility_files test just these two
  // values.
  if (state->settings.program_reads_time) {
    // The curves of covariates that change with time are not defined.
    if (state->output.baseline_data != nullptr) {
      host_write_message(kCatalogueProcedure, kMessageBaselineWithTimeProgram);
      raise_completion_code(&state->ledger, kCodeWarning);
      state->output.baseline_data = nullptr;
    }
    if (curves_plotted(&state->settings)) {
      // The message must be written before plot_request is cleared, because the plot's name is
      // read from its bits.
      host_write_message(kCatalogueProcedure, kMessagePlotWithTimeProgram,
                         first_plot_kind(state->settings.plot_request));
      raise_completion_code(&state->ledger, kCodeWarning);
      state->settings.plot_request = 0;
    }
  }
  if (state->output.baseline_data != nullptr)
    require_created(&state->settings, define_baseline_data_set(state), "BASELINE OUT=");
  if (state->settings.bayes != nullptr && state->settings.bayes->baseline_sample_data != nullptr)
    require_created(&state->settings, define_bayes_baseline_sample_data_set(state), "OUTSAMPLE=");
  if (state->settings.diradj_request != nullptr && state->settings.diradj_request->difference_data != nullptr)
    require_created(&state->settings, define_survival_difference_data_set(state), "OUTDIFF=");
  // Tested again here because the request may have been cleared above.
  if (!curves_plotted(&state->settings)) return;
  if (state->settings.diradj_request != nullptr)
    define_diradj_plot_table(&state->ledger, &state->settings, &state->design, &state->data, &state->output);
  else
    define_baseplot_phantom_table(&state->ledger, &state->settings, &state->design, &state->data, &state->inference,
                                  &state->output);
}

// A constructed member hides its variables, so its own design entry is looked up. An effect with
// no CLASS variable of its own still counts when one of its constructed members has a class_count
// above 0.
bool effect_has_class_member(const DesignModel* design, const ModelEffect& effect) {
  if (effect.class_count > 0) return true;
  for (int32_t m = 0; m < effect.constructed_count; ++m)
    if (design->entries[effect.constructed[m]].class_count > 0) return true;
  return false;
}

// Returns the index of the first matching effect, or -1. Both names are trimmed before they are
// compared, so a name padded to 8 characters can match one stored with length 3 if both trim to 3.
// effect_names runs parallel to the design's effects, so the index serves for both.
int32_t find_effect(const DesignRoom* design, const char* name, int32_t length) {
  const auto wanted = static_cast<int32_t>(trimmed_length(name, length));
  for (int32_t e = 0; e < design->model_design->effect_count; ++e) {
    const EffectName& effect = design->effect_names[e];
    const auto have = static_cast<int32_t>(trimmed_length(effect.text, effect.length));
    if (have == wanted && compare_names_upcased(effect.text, have, name, wanted, 0) == 0) return e;
  }
  return -1;
}

void open_utility_file(StepSettings* settings, UtilityHandle* slot) {
  const UtilityFileDescriptor descriptor = make_utility_descriptor();
  // Success needs both a non-negative result and a handle in the slot; a null handle ends the step
  // even if the host reported no error.
  if (host_utility_open(slot, &descriptor) >= 0 && *slot != nullptr) return;
  host_write_message(kCatalogueProcedure, kMessageNoUtilityFile);
  end_step_after_discard(settings, kCodeFileFailure);
}

}  // namespace

// The direct adjustment is resolved before the baseline outputs, because define_baseline_outputs
// chooses its branches by diradj_request.
void define_step_data_sets(ProcedureState* state) {
  if (state->output.outest_data != nullptr) require_created(&state->settings, define_outest_data_set(state), "OUTEST=");
  if (state->output.output_data != nullptr) {
    if (state->settings.program_reads_time) {
      host_write_message(kCatalogueProcedure, kMessageOutputWithTimeProgram);
      raise_completion_code(&state->ledger, kCodeWarning);
      // With the pointer cleared, open_step_utility_files opens no file for the OUTPUT statistics
      // either.
      state->output.output_data = nullptr;
    } else {
      require_created(&state->settings, define_output_data_set(state), "OUTPUT OUT=");
    }
  }
  resolve_direct_adjustment(&state->ledger, &state->settings, &state->design, &state->output);
  // Any nonzero request gets in, even kPlotNone alone; curves_plotted inside then decides whether
  // plot tables are defined.
  if (state->output.baseline_data != nullptr || state->settings.plot_request != 0) define_baseline_outputs(state);
}

// Turns the VAR= names into one flag per model effect. Each name must be a model effect without
// CLASS variables, or the step ends.
void resolve_assess_effects(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, OutputSetup* output) {
  AssessRequest* assess = settings->assess_request;
  if (assess == nullptr) return;
  const DesignModel* design = design_room->model_design;
  // Sized by the number of model effects, not of VAR= names, because it is indexed by effect
  // number.
  assess->var_selected = make_step_array<int32_t>(ledger, design->effect_count);
  const StatementNode* node = assess->statement;
  const int32_t count = slot_list_count(node, kAssessVarSlot);
  const auto* effects = static_cast<EffectNode* const*>(option_slot(node, kAssessVarSlot).pointer);
  for (int32_t k = 0; k < count; ++k) {
    const EffectNode* effect = effects[k];
    const auto length = static_cast<int32_t>(effect->name_length);
    const int32_t e = find_effect(design_room, effect->name, length);
    // A name that is no model effect is a statement error.
    if (e < 0) {
      // The step must end here: e is -1, and the lines below use it as an index.
      host_write_message(kCatalogueProcedure, kMessageAssessNotAnEffect, length, effect->name);
      end_step_after_discard(settings, kCodeStatementError);
    }
    if (effect_has_class_member(design, design->effects[e])) {
      host_write_message(kCatalogueProcedure, kMessageAssessClassEffect, length, effect->name);
      end_step_after_discard(settings, kCodeStatementError);
    }
    // Naming an effect twice just sets the same flag again.
    assess->var_selected[e] = 1;
  }
  // A graphics state of -1 brings only a message; the ASSESS request and its flags stay in place.
  if (step_graphics_state(settings, output) == -1)
    host_write_message(kCatalogueProcedure, kMessageAssessWithoutGraphics);
}

// Must run after the data sets are defined, since output_data, baseline_data and plot_request may
// be cleared there and decide which files are opened here.
void open_step_utility_files(StepSettings* settings, PreparedData* data, FitState* fit, InferenceResults* inference,
                             OutputSetup* output) {
  // These five files are opened for each step, whatever its options. The loop goes over the
  // addresses of the slots, so each handle is stored in the step's data.
  for (UtilityHandle* file : {&data->raw_obs_file, &data->scratch_file, &data->sorted_obs_file,
                              &data->risk_record_file, &data->tied_group_file})
    open_utility_file(settings, file);
  // Needs both SIMPLE and a STRATA variable; SIMPLE alone opens no stratum file.
  if (settings->simple && settings->strata_var_count > 0) open_utility_file(settings, &data->stratum_summary_file);
  // COVS(AGGREGATE) sorts its ID clusters' records through it.
  if (settings->atrisk || (settings->cov_kind & kCovarianceAggregated))
    open_utility_file(settings, &data->at_risk_file);
  // A separate bit from the aggregated one above: with both set, the at-risk file and this one are
  // both opened.
  if (settings->cov_kind & kCovarianceRobust) open_utility_file(settings, &data->robust_information_file);
  // The OUTPUT statistics of the group, one record per observation read.
  if (output->output_data != nullptr) open_utility_file(settings, &output->output_file);
  // The cumulated event-time records the BASELINE curves are computed from.
  if (output->baseline_data != nullptr || settings->plot_request > kPlotNone)
    open_utility_file(settings, &inference->baseline_curve_file);
  // The slot lies in the iteration history's own record, so that record must exist before this
  // call.
  if (fit->iteration_history != nullptr) open_utility_file(settings, &fit->iteration_history->file);
}
