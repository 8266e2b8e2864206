// The maximum-likelihood fit of one BY group: the null model, then by the
// MODEL options the best-subset search (SELECTION=SCORE), the effect
// selection (FORWARD, BACKWARD, STEPWISE), only the global score test
// (NOFIT), the Type 1 sequence of sub-fits followed by the fit (TYPE1), or
// the fit alone; the fit results are printed after a converged fit.
#include "step/fit_and_select.h"

#include <algorithm>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "extmodels/competing_risks_postfit.h"
#include "fit/fit_messages.h"
#include "fit/newton_frame.h"
#include "fit/newton_raphson.h"
#include "fit/pivot_sweeps.h"
#include "fit/sandwich_covariance.h"
#include "fit/score_residual_output.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/fit_work_records.h"
#include "host/host_entries.h"
#include "inference/fit_results_report.h"
#include "inference/iteration_history_table.h"
#include "likelihood/derivative_block.h"
#include "selection/best_subsets_driver.h"
#include "selection/effect_selection.h"

namespace {

// The results-report mode of print_fit_results: the complete report.
constexpr int32_t kCompleteReport = 1;
// The result of a call that made no fit.
constexpr int32_t kNoFitMade = -1;
// What the end of every fit of the group hands on.
constexpr FitFollowUp kFitFollowUp{&run_competing_risks_postfit, &print_iteration_history};

// The fit's own arrays of the group: the start sweep's marks and list.
// False when the group pool could not give them.
bool allocate_fit_arrays(StepLedger* ledger, PreparedData* data, FitState* fit) {
  const double p = data->param_count;
  GroupArrays arrays(ledger);
  fit->start_sweep_status = arrays.make<char>(p + 1, "the start sweep's pivot marks");
  fit->swept_index_list = arrays.make<int32_t>(std::max(p, 1.0), "the estimable parameters' list");
  fit->refit_eligibility = arrays.make<char>(p + 1, "the eligibility of a refit");
  return !arrays.failed();
}

// A parameter the start sweep refuses because its information overflowed or
// is too small to be told from 0 is dropped as if it were aliased; the log
// says which and why (a warning: the model fitted is not the one asked
// for). Every fit of the group starts from this null block.
void warn_unestimable_parameters(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                 FitState* fit) {
  const double* block = fit->derivative_block;
  for (int32_t j = 0; j < data->param_count; ++j) {
    if (fit->param_status[j] >= '2') continue;
    const ColumnNameRef& name = design->active_parameter_names[j];
    const PivotRefusal refusal = start_pivot_refusal(block, data->param_count, j, settings->singular);
    if (refusal == kPivotNotFinite)
      host_write_message(kCatalogueProcedure, kMessageInformationNotFinite, name.length, name.text);
    else if (refusal == kPivotTooSmall)
      host_write_message(kCatalogueProcedure, kMessageInformationTooSmall, name.length, name.text,
                         start_pivot_absolute_tolerance(settings->singular));
    if (refusal != kPivotDependent) raise_completion_code(ledger, kCodeWarning);
  }
}

// NOFIT: the global score test at beta = 0 over the model's parameters.
void report_global_score_only(ProcedureState* state) {
  compute_global_score(&state->settings, &state->data, &state->fit, state->fit.param_status, state->fit.sweep_status);
  print_fit_results(state, kCompleteReport);
}

// TYPE1: a quiet sub-fit of each leading set of effects 0..k (k < E - 1)
// from beta = 0, then the fit of the whole model; each stores its log
// likelihood and its degrees of freedom for effect k's row.
int32_t fit_type1_sequence(ProcedureState* state, LoglikNewtonFn evaluator) {
  const int32_t p = state->data.param_count;
  const DesignModel* design = state->design.model.design;
  Type1Work* work = state->fit.type1_work;
  char* status = work->column_status;
  std::memset(status, '2', static_cast<size_t>(p));
  const int32_t last = design->effect_count - 1;
  for (int32_t k = 0; k < last; ++k) {
    const ModelEffect& effect = design->effects[k];
    std::memset(status + effect.first_column, '0', static_cast<size_t>(effect.column_count));
    fit_newton_raphson(state, evaluator, status, 1, kFitFollowUp);
    work->log_likelihoods[k] = state->fit.log_likelihood;
    work->degrees_of_freedom[k] = state->fit.global_score_df;
    // The next sub-fit starts from the null model's block again.
    std::fill(state->fit.beta, state->fit.beta + p, 0.0);
    evaluator(state, state->fit.beta);
  }
  const ModelEffect& final_effect = design->effects[last];
  std::memset(status + final_effect.first_column, '0', static_cast<size_t>(final_effect.column_count));
  const int32_t result = fit_newton_raphson(state, evaluator, state->fit.param_status, 0, kFitFollowUp);
  work->log_likelihoods[last] = state->fit.log_likelihood;
  work->degrees_of_freedom[last] = state->fit.global_score_df;
  return result;
}

}  // namespace

int32_t fit_and_select(ProcedureState* state, LoglikNewtonFn evaluator, LoglikNewtonFn, int32_t) {
  if (!allocate_fit_arrays(&state->ledger, &state->data, &state->fit)) return kNoFitMade;
  const uint8_t noprint = state->settings.noprint;
  if (state->settings.bayes != nullptr) state->settings.noprint = 1;
  const bool printing = state->settings.noprint == 0;

  // The null model. Under FIRTH the evaluator also keeps the null log
  // likelihood without the penalty while the flag is set.
  const int32_t p = state->data.param_count;
  std::fill(state->fit.beta, state->fit.beta + p, 0.0);
  state->fit.firth_suspended = state->settings.firth ? 1 : 0;
  evaluator(state, state->fit.beta);
  state->fit.firth_suspended = 0;
  if (state->fit.evaluation_failed) {
    // No fit starts from a null model the likelihood could not be
    // evaluated at; the evaluator has said why.
    state->settings.noprint = noprint;
    return kNoFitMade;
  }
  state->fit.null_log_likelihood = state->fit.log_likelihood;
  if (state->inference.roc_bridge != nullptr)
    std::copy(state->fit.derivative_block, state->fit.derivative_block + packed_triangle_count(p + 1),
              state->fit.saved_null_block);
  if (state->settings.cov_kind & kCovarianceRobust) store_null_robust_information(state);
  warn_unestimable_parameters(&state->ledger, &state->settings, &state->design, &state->data, &state->fit);

  int32_t result = kNoFitMade;
  if (state->settings.selection == kSelectionScore) {
    run_best_subsets(state, state->fit.derivative_block);
    result = kNewtonIterationLimit;
  } else if (state->settings.selection >= kSelectionForward) {
    result = run_effect_selection(state, evaluator, kFitFollowUp);
    if (result != kNoFitMade) write_score_residual_rows(&state->ledger, &state->settings, &state->data, &state->output);
  } else if (state->settings.nofit) {
    if (printing) report_global_score_only(state);
    result = kNewtonIterationLimit;
  } else {
    result = state->settings.type1 && p > 0 ? fit_type1_sequence(state, evaluator)
                                   : fit_newton_raphson(state, evaluator, state->fit.param_status, 0, kFitFollowUp);
    write_score_residual_rows(&state->ledger, &state->settings, &state->data, &state->output);
    if (printing && result == kNewtonConverged) print_fit_results(state, kCompleteReport);
  }
  state->settings.noprint = noprint;
  return result;
}
