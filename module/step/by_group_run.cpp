#include "step/by_group_run.h"

#include <initializer_list>

#include "assess/assess_driver.h"
#include "bayes/analysis/bayes_driver.h"
#include "bayes/analysis/postfit_posterior_rows.h"
#include "bayes/models/frailty/frailty_driver.h"
#include "bayes/models/postmode/posterior_mode.h"
#include "bayes/models/spline/spline_driver.h"
#include "bridge_objects.h"
#include "dataprep/prepare_by_group.h"
#include "extmodels/competing_risks_walk.h"
#include "extmodels/frailty_fit.h"
#include "fit/blocked_file.h"
#include "fit/start_singularity.h"
#include "frontend/summaries/data_summaries.h"
#include "frontend/ground/bridge_loading.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/random_effect_settings.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/statements/statement_in_process.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "inference/contrast_statements.h"
#include "inference/explained_variation.h"
#include "inference/outest_rows.h"
#include "inference/ph_residual_test.h"
#include "inference/postfit_store.h"
#include "inference/roc_submodel_fit.h"
#include "inference/test_hypotheses.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "survival/competing_baseline.h"
#include "survival/competing_observation_statistics.h"
#include "survival/out_data_set_writer.h"
#include "survival/output_passes.h"

namespace {

constexpr int32_t kFitMode = 0;
constexpr int64_t kGroupPoolBlock = 1024;
// The group status the OUTPUT pass sees for a group without events: negative,
// as for a group that was skipped.
constexpr int32_t kGroupWithoutEvents = -1;
// Where the post-fit store finds a Bayesian fit's kept draws.
constexpr PosteriorRowReader kPosteriorRows{&read_posterior_rows_for_postfit, &release_posterior_rows_for_postfit};

void reset_group_bridges(InferenceResults* inference) {
  if (PostfitBridge* b = inference->postfit_bridge) call_bridge_operation(b, b->operations, kPostfitResetGroup);
  if (RocBridge* b = inference->roc_bridge) call_bridge_operation(b, b->operations, kRocResetGroup);
}

void create_group_pool(StepLedger* ledger) {
  ledger->group_pool = host_create_pool(0, kGroupPoolBlock, kPoolKindByGroup);
  if (ledger->group_pool == nullptr) {
    host_write_message(kCatalogueProcedure, kMessageGroupPoolRefused, ledger->by_group_number);
    host_end_step(kCodeStepMemory, 0);
  }
}

void print_summaries(ProcedureState* state) {
  if (!state->settings.noprint) print_data_summaries(state);
  if (state->settings.simple && state->data.param_count > 0) print_descriptive_statistics(state);
}

// The singular pivots at the start vector are needed by the post-fit store,
// by CONTRAST and by less-than-full-rank coding; not by the spline model.
bool start_check_needed(const StepSettings* settings, const DesignRoom* design, const InferenceResults* inference) {
  if (settings->bayes != nullptr && settings->bayes->spline_count != 0) return false;
  return inference->postfit_bridge != nullptr || settings->contrast_requests[0] != nullptr ||
         (design->glm_coding && settings->bayes == nullptr);
}

// The evaluator of the information at the start: the competing-risks
// likelihood under EVENTCODE=, else that of the TIES= method.
LoglikNewtonFn start_evaluator(const StepSettings* settings, const PreparedData* data) {
  return settings->competing_risks ? &compute_competing_risks_loglik
                                         : newton_evaluator_for(settings, data);
}

int32_t run_fit(ProcedureState* state) {
  const BayesSettings* bayes = state->settings.bayes;
  if (bayes != nullptr && bayes->interval_count != 0)
    return fit_and_select(state, &evaluate_piecewise_newton, nullptr, kFitMode);
  if (state->settings.random_spec != nullptr) return fit_frailty_model(state);
  if (bayes != nullptr && bayes->spline_count != 0) return 0;
  if (state->settings.competing_risks == 1)
    return fit_and_select(state, &compute_competing_risks_loglik, nullptr, kFitMode);
  LoglikNewtonFn evaluator = newton_evaluator_for(&state->settings, &state->data);
  return evaluator != nullptr ? fit_and_select(state, evaluator, nullptr, kFitMode) : 0;
}

// Whether the group's fit left estimates: one that converged, or one that
// stopped short of convergence, whose last estimates (and their covariance)
// OUTEST= holds with the fit's status. NOFIT and SELECTION=SCORE estimate
// nothing, and a fit that could not be made, or a frailty fit whose engine
// failed, leaves no estimates.
bool fit_left_estimates(const StepSettings* settings, int32_t group_status) {
  if (group_status == 0) return true;
  if (group_status < 0 || settings->nofit || settings->selection == kSelectionScore) return false;
  return settings->random_spec == nullptr || settings->random_spec->estimates_ready != 0;
}

// A group without estimates says why OUTEST= holds none of it: NOFIT fits
// no model, SELECTION=SCORE has said so at its MODEL statement, and
// otherwise the fit did not converge.
void write_outest(ProcedureState* state, int32_t group_status) {
  if (state->output.outest_data == nullptr || state->settings.bayes != nullptr) return;
  if (fit_left_estimates(&state->settings, group_status)) {
    write_outest_rows(state);
    return;
  }
  if (state->settings.noprint || state->settings.selection == kSelectionScore) return;
  if (state->settings.nofit)
    host_write_message(kCatalogueProcedure, kMessageOutestWithoutFit);
  else
    host_write_message(kCatalogueProcedure, kMessageNeedsConvergedFit, "OUTEST=");
}

// The analyses that need a converged fit say that they are not done.
void note_analyses_not_done(const StepSettings* settings) {
  if (settings->noprint) return;
  if (settings->test_requests[0] != nullptr) host_write_message(kCatalogueProcedure, kMessageNeedsConvergedFit, "TEST");
  if (settings->contrast_requests[0] != nullptr)
    host_write_message(kCatalogueProcedure, kMessageNeedsConvergedFit, "CONTRAST");
  if (settings->assess_request != nullptr) host_write_message(kCatalogueProcedure, kMessageNeedsConvergedFit, "ASSESS");
}

void run_converged_analyses(ProcedureState* state) {
  if (!state->settings.noprint) {
    if (state->settings.test_requests[0] != nullptr) print_test_statements(state);
    if (state->settings.contrast_requests[0] != nullptr) run_contrast_statements(state);
  }
  write_outest(state, 0);
  if (state->settings.assess_request != nullptr) {
    // What the checks cannot do (memory for their paths, a failed host
    // call) is told at the ASSESS statement's line.
    const StatementInProcess in_process(state->settings.assess_request->statement);
    run_assess(state);
  }
}

void run_bayes_analysis(ProcedureState* state) {
  // A group's sample is its own: one that failed to be drawn leaves none.
  state->settings.bayes->sample_published = 0;
  state->settings.bayes->postfit_reader = nullptr;
  state->settings.bayes->sample_columns = nullptr;
  if (state->settings.random_spec != nullptr)
    run_bayes_frailty_analysis(state);
  else if (state->settings.bayes->spline_count != 0)
    run_bayes_spline_analysis(state);
  else
    run_bayes_cox_analysis(state, &prepare_posterior_mode);
}

void run_roc_models(ProcedureState* state) {
  RocBridge* roc = state->inference.roc_bridge;
  if (void* set_design = bridge_operation(roc->operations, kRocSetDesign))
    reinterpret_cast<int64_t (*)(void*, DesignModel*)>(set_design)(roc, state->design.model.design);
  int32_t ordinal = 0;
  for (RocModelNode* node = roc->models; node != nullptr; node = node->next) fit_roc_model(state, node, ++ordinal);
  if (RocResultRecord* result = roc->result) {
    result->design_context = &state->design.model;
    result->coefficients = state->fit.beta;
    result->covariance = state->fit.covariance;
    result->ties = state->settings.ties;
    if (state->settings.nofit) result->no_fit = 1;
  }
  if (state->settings.has_freq) roc->freq_var_number = state->settings.freq_var_number;
  call_bridge_operation_with_zero(roc, roc->operations, kRocRun);
  raise_completion_code(&state->ledger, roc->completion_code);
}

// OUTPUT and BASELINE; a negative status means the group was skipped or the
// fit failed.
void run_output_statements(ProcedureState* state, int32_t group_status) {
  if (state->settings.competing_risks) {
    if (group_status < 0) {
      if (state->output.output_data != nullptr) write_out_data_set_missing(state);
      return;
    }
    if (state->output.baseline_data != nullptr || state->settings.plot_request != 0) run_baseline_cif(state);
    if (state->output.output_data != nullptr) {
      compute_observation_statistics_cr(state, group_status);
      write_out_data_set(state);
    }
    return;
  }
  if (state->settings.bayes != nullptr) return;
  if (state->output.output_data != nullptr || state->output.baseline_data != nullptr ||
      state->settings.plot_request != 0)
    run_output_baseline(state, group_status);
  if (group_status >= 0 && state->settings.output_mode != 0) write_out_data_set(state);
}

// Empties a per-group utility file for the next group; a file that cannot
// be emptied ends the step.
void empty_group_file(const StepLedger* ledger, UtilityHandle file) {
  if (file == nullptr) return;
  if (host_utility_reset(file, kUtilityDiscard) < 0) {
    host_write_message(kCatalogueProcedure, kMessageGroupFileNotEmptied, ledger->by_group_number);
    host_end_step(kCodeFileFailure, 0);
  }
}

void end_group(StepLedger* ledger, DesignRoom* design, PreparedData* data, FitState* fit, InferenceResults* inference,
               OutputSetup* output) {
  if (ledger->group_pool != nullptr) {
    host_destroy_pool(ledger->group_pool);
    ledger->group_pool = nullptr;
    design->model.design = nullptr;
    fit->selection_steps[0] = fit->selection_steps[1] = nullptr;
    fit->robust_covariance = nullptr;
    fit->hypothesis_request = nullptr;
  }
  for (UtilityHandle file : {data->scratch_file, data->sorted_obs_file, data->at_risk_file, data->raw_obs_file,
                             data->tied_group_file, data->risk_record_file, data->stratum_summary_file,
                             output->output_file, inference->baseline_curve_file})
    empty_group_file(ledger, file);
}

}  // namespace

void run_by_group(ProcedureState* state) {
  ++state->ledger.by_group_number;
  state->ledger.group_note_count = 0;
  reset_group_bridges(&state->inference);
  create_group_pool(&state->ledger);

  int32_t preparation = prepare_by_group(state);
  // The competing-risks likelihood's work is sized for the strata just
  // prepared.
  if (preparation == 0 && state->settings.competing_risks)
    preparation =
        allocate_competing_risks_work(&state->ledger, &state->settings, &state->design, &state->data, &state->fit);
  if (preparation != 0) {
    // A skipped group still writes its OUTPUT rows (all missing under
    // EVENTCODE=), and the OUTPUT pass learns why through the negative code.
    run_output_statements(state, preparation > 0 ? -preparation : preparation);
    end_group(&state->ledger, &state->design, &state->data, &state->fit, &state->inference, &state->output);
    return;
  }
  print_summaries(state);
  if (state->data.event_freq_total <= 0.0) {
    // Without events the partial likelihood is 0 whatever the coefficients:
    // nothing can be estimated or tested. The group is described and its
    // OUTPUT rows are written as those of a group that could not be fitted.
    host_write_message(kCatalogueProcedure, kMessageNoEvents);
    raise_completion_code(&state->ledger, kCodeWarning);
    run_output_statements(state, kGroupWithoutEvents);
    end_group(&state->ledger, &state->design, &state->data, &state->fit, &state->inference, &state->output);
    return;
  }
  if (start_check_needed(&state->settings, &state->design, &state->inference))
    check_start_singularity(state, start_evaluator(&state->settings, &state->data));
  if (state->data.risk_block_file != nullptr) open_blocked_file(&state->settings, &state->data);

  const int32_t group_status = run_fit(state);
  // The fit's own status, whichever sub-fits ran after it; a group where no
  // fit was made counts as one that did not converge.
  state->fit.fit_status = group_status == 0 ? kFitConverged : kFitNotConverged;
  if (state->settings.bayes != nullptr) state->settings.bayes->ml_status = group_status;
  if (state->settings.ev_request != nullptr) compute_explained_variation(state);
  if (state->settings.zph_request != nullptr) test_ph_residuals(state);
  if (state->data.risk_block_file != nullptr) close_blocked_file(&state->data);

  if (group_status == 0) {
    run_converged_analyses(state);
  } else {
    note_analyses_not_done(&state->settings);
    write_outest(state, group_status);
  }
  if (state->settings.bayes != nullptr) run_bayes_analysis(state);
  if (state->inference.postfit_bridge != nullptr) store_fit_for_postfit(state, kPosteriorRows);
  if (state->inference.roc_bridge != nullptr) run_roc_models(state);
  run_output_statements(state, group_status);
  end_group(&state->ledger, &state->design, &state->data, &state->fit, &state->inference, &state->output);
}
