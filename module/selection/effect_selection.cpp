/*
 * Runs one effect selection from the null model to the final report, refitting after the steps
 * that change the model. run_effect_selection saves the null block, hands a Selection record to
 * one of four loops and afterwards writes the stop reason, the selected model and the summary. The
 * loops steer by a step's return value: 0 means a model to fit, below 0 that the last effect left,
 * above 0 a reason to stop. Estimates and status marks live in state->fit, which each refit
 * overwrites; the STOPRES loop saves them, because it judges a removal only after the refit and
 * may have to undo it.
 */
#include "selection/effect_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_arrays.h"
#include "likelihood/derivative_block.h"
#include "extmodels/competing_risks_postfit.h"
#include "fit/risk_set_blocks.h"
#include "fit/sandwich_covariance.h"
#include "inference/fit_results_report.h"
#include "inference/iteration_history_table.h"
#include "fit/newton_frame.h"
#include "fit/newton_raphson.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/output_group.h"
#include "selection/selection_output.h"
#include "selection/selection_step_parts.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "inference/fit_report_parts.h"

namespace {

// What print_fit_results is asked for after a refit; kNoReport also makes the STOPRES loop leave
// out its residual table.
enum ResultsMode : int32_t { kNoReport = 0, kCompleteReport = 1, kStatisticsAndTests = 2 };
constexpr int32_t kNoFitMade = -1;
constexpr int32_t kCycleLine = 2;
constexpr int32_t kStepNoteLine = 1;
enum SelectionTitle : int32_t {
  kTextBackwardTitle = 137,
  kTextForwardTitle = 138,
  kTextStepwiseTitle = 139,
  kTextCycle = 397,
};

// The fit of the model the selection stands at, as it was after a step:
// restored when STOPRES undoes a removal. Every buffer from the group pool.
struct SavedModel {
  double log_likelihood;
  int32_t result;
  int32_t fit_status;
  int32_t swept_count;
  int32_t effects_in_model;
  int32_t step_count;
  // Points into the step list and is no copy of the step; restore_model cuts the list behind it.
  SelectionStep* last_step;
  double global_score;
  int32_t global_score_df;
  double global_score_p;
  char* sweep_status;     // p
  double* covariance;     // p(p+1)/2
  double* beta;           // p
  char* effect_status;    // effects
  char* param_status;     // p
};

// Carried through one selection run: `result` is that of the last fit, `reason` the value that
// ended the loop. `follow_up` is a reference, so the caller's object has to outlive this record.
struct Selection {
  ProcedureState* state;
  LoglikNewtonFn evaluator;
  const FitFollowUp& follow_up;
  int32_t mode;          // what a report prints
  bool history;          // ITPRINT's table after each fit
  int32_t result = kNoFitMade;
  int32_t reason = 0;
  bool residual_failed = false;
};

// Each fit starts at beta = 0 from the null block kept at the start.
void fit(Selection& s) {
  ProcedureState* state = s.state;
  const int32_t p = state->data.param_count;
  std::fill(state->fit.beta, state->fit.beta + p, 0.0);
  // The block in use holds the derivatives at whatever coefficients were evaluated last, for
  // instance by a forward step or a residual chi-square, so it has to go back to the null model
  // together with beta and the log-likelihood.
  copy_bordered_block(state->fit.derivative_block, state->fit.saved_null_block, p);
  state->fit.log_likelihood = state->fit.null_log_likelihood;
  s.result = fit_newton_raphson(state, s.evaluator, state->fit.param_status, 0, s.follow_up);
}

void report(Selection& s) {
  if (s.mode != kNoReport) print_fit_results(s.state, s.mode);
}

// The refit after a step that changed the model, and its report; false when
// the fit reached its iteration limit and the selection stops.
bool fit_and_report(Selection& s) {
  fit(s);
  // Only the iteration limit stops the selection here; a fit that found no acceptable step is
  // still reported, and the selection goes on from it.
  if (s.result == kNewtonIterationLimit) return false;
  report(s);
  return true;
}

// The refit after a backward step `r` (0 an effect left, below 0 the model
// was emptied); true while the removals go on. The emptied model's fit is
// reported only in the complete report, and ends the removals.
bool fit_after_removal(Selection& s, int32_t r) {
  if (r == 0) return fit_and_report(s);
  fit(s);
  if (s.mode == kCompleteReport) report(s);
  return false;
}

void run_forward(Selection& s) {
  // When a fit hits its iteration limit r is still 0, so a reason of 0 means that a fit and not a
  // step ended the loop.
  int32_t r = perform_forward_step(s.state, s.evaluator);
  while (r == 0 && fit_and_report(s)) r = perform_forward_step(s.state, s.evaluator);
  s.reason = r;
}

void run_backward(Selection& s) {
  // A step that empties the model returns below 0. fit_after_removal then fits once more and ends
  // the loop, and the negative value becomes the reason.
  int32_t r = perform_backward_step(s.state);
  while (r <= 0 && fit_after_removal(s, r)) r = perform_backward_step(s.state);
  s.reason = r;
}

// ---- STOPRES: the residual chi-square of each refit judges the removal.

bool make_saved_model(StepLedger* ledger, DesignRoom* design, PreparedData* data, SavedModel* saved) {
  // Held as a double because the product p(p + 1) would overflow 32-bit integers from p = 46341
  // on. With no parameters the arrays sized by p still get one element.
  const double p = data->param_count;
  GroupArrays arrays(ledger);
  saved->sweep_status = arrays.make<char>(std::max(p, 1.0), "the STOPRES save area");
  saved->covariance = arrays.make<double>(std::max(p * (p + 1) / 2, 1.0), "the STOPRES save area");
  saved->beta = arrays.make<double>(std::max(p, 1.0), "the STOPRES save area");
  saved->effect_status = arrays.make<char>(design->model.design->effect_count, "the STOPRES save area");
  saved->param_status = arrays.make<char>(std::max(p, 1.0), "the STOPRES save area");
  return !arrays.failed();
}

void save_model(const Selection& s, SavedModel* saved) {
  const ProcedureState* state = s.state;
  const int32_t p = state->data.param_count;
  saved->log_likelihood = state->fit.log_likelihood;
  saved->result = s.result;
  saved->fit_status = state->fit.fit_status;
  saved->swept_count = state->fit.swept_count;
  saved->effects_in_model = state->fit.effects_in_model;
  saved->step_count = state->fit.step_count;
  // selection_steps[1] is the tail of the step list and selection_steps[0] its head.
  saved->last_step = state->fit.selection_steps[1];
  saved->global_score = state->fit.global_score;
  saved->global_score_df = state->fit.global_score_df;
  saved->global_score_p = state->fit.global_score_p;
  std::memcpy(saved->sweep_status, state->fit.sweep_status, static_cast<size_t>(p));
  std::copy(state->fit.newton_work_block, state->fit.newton_work_block + packed_triangle_count(p), saved->covariance);
  std::copy(state->fit.beta, state->fit.beta + p, saved->beta);
  std::memcpy(saved->effect_status, state->fit.effect_status,
              static_cast<size_t>(state->design.model.design->effect_count));
  std::memcpy(saved->param_status, state->fit.param_status, static_cast<size_t>(p));
}

// Back to the saved model: its fit (estimates, covariance, status and
// score test), its effects and the steps that led to it.
void restore_model(Selection& s, const SavedModel& saved) {
  ProcedureState* state = s.state;
  const int32_t p = state->data.param_count;
  state->fit.log_likelihood = saved.log_likelihood;
  s.result = saved.result;
  state->fit.fit_status = saved.fit_status;
  state->fit.swept_count = saved.swept_count;
  state->fit.global_score = saved.global_score;
  state->fit.global_score_df = saved.global_score_df;
  state->fit.global_score_p = saved.global_score_p;
  std::memcpy(state->fit.sweep_status, saved.sweep_status, static_cast<size_t>(p));
  std::copy(saved.covariance, saved.covariance + packed_triangle_count(p), state->fit.newton_work_block);
  // The values went back into newton_work_block, so the pointer has to name that array, whatever
  // it named before.
  state->fit.covariance = state->fit.newton_work_block;
  std::copy(saved.beta, saved.beta + p, state->fit.beta);
  std::memcpy(state->fit.effect_status, saved.effect_status,
              static_cast<size_t>(state->design.model.design->effect_count));
  std::memcpy(state->fit.param_status, saved.param_status, static_cast<size_t>(p));
  state->fit.effects_in_model = saved.effects_in_model;
  // Counted from the restored fit, so this has to come after the status marks are copied back.
  state->fit.params_in_model = count_params_in_model(&state->data, &state->fit);
  state->fit.step_count = saved.step_count;
  state->fit.selection_steps[1] = saved.last_step;
  // Steps taken after the save drop out of the list: with A, B, C recorded and B saved, B becomes
  // the tail again and C is no longer reached. If no step had been recorded at the save, the list
  // becomes empty.
  if (saved.last_step != nullptr) saved.last_step->next = nullptr;
  else state->fit.selection_steps[0] = nullptr;
}

void print_residual_table(OutputSetup* output) {
  // Without a table there is nothing to print. emit_table_row is given no values, so
  // selection_work->residual has to be filled before this is called.
  if (output->residual_chisq_table == nullptr) return;
  HostObject* instance =
      open_table_instance(output->output_manager, output->residual_chisq_table, "Quor.Tolma.ResidualChiSq");
  emit_table_row(output->residual_chisq_table);
  end_table_rows(output->residual_chisq_table, kKeyEndRows300);
  close_table_instance(output->output_manager, instance);
}

// The residual chi-square after a fit; false when its p-value is not a
// number (the removal cannot be judged).
bool residual_chisq(Selection& s) {
  // The row is shared: residual_p_value and the residual table read it, so each call replaces the
  // figures of the model judged before.
  ChiSquareRow& row = s.state->fit.selection_work->residual;
  compute_residual_chisq(s.state, s.evaluator, &row);
  return std::isfinite(row.p_value);
}

double residual_p_value(const Selection& s) { return s.state->fit.selection_work->residual.p_value; }

// The note of a removal that the residual chi-square let stand.
void report_judged_removal(Selection& s, int32_t r) {
  ProcedureState* state = s.state;
  if (state->settings.noprint) return;
  const SelectionStep* step = state->fit.selection_steps[1];
  const EffectName& name = state->design.effect_names[step->effect];
  // The removal is already recorded when this runs, so its number is step_count - 1; a forward
  // step opens its group before recording and uses step_count itself.
  open_step_group(&state->fit, &state->output, state->fit.step_count - 1, kMessageStepLabel);
  const int32_t message = r == 0 ? kMessageEffectRemoved : kMessageLastEffectRemoved;
  write_selection_line(&state->output, kStepNoteLine, 'l',
                       host_text_from_message(kCatalogueProcedure, message, state->fit.step_count - 1, name.length,
                                              name.text));
  // An emptied model has no effects to list and was not refitted, so only the note and the
  // residual table are written for it.
  if (r == 0) {
    print_effects_by_status(state, "LESS", '2');
    if (s.history) print_iteration_history(state);
    report(s);
  }
  if (s.mode != kNoReport) print_residual_table(&state->output);
}

// Fits the starting model, then removes one effect at a time and judges each removal by the
// residual chi-square of the refit. From the first save on, `saved` holds the last accepted model,
// from which a rejected removal is undone.
void run_backward_stopres(Selection& s) {
  ProcedureState* state = s.state;
  SavedModel saved{};
  int32_t r = perform_backward_step(state);
  if (r != 0 || !make_saved_model(&state->ledger, &state->design, &state->data, &saved)) {
    // No fit was made here; a result other than kNewtonConverged keeps run_effect_selection from
    // printing a selected model.
    s.result = kNewtonIterationLimit;
    s.reason = r;
    return;
  }
  fit(s);
  if (s.result == kNewtonIterationLimit) return;
  s.residual_failed = !residual_chisq(s);
  report(s);
  // With all effects in the model the residual test has 0 degrees of freedom, and its table is
  // left out.
  if (state->fit.selection_work->residual.df != 0 && s.mode != kNoReport) print_residual_table(&state->output);
  save_model(s, &saved);
  // A small p-value says that the effects left out still matter. With SLSTAY = 0.05, a p-value of
  // 0.03 stops before any removal, while 0.20 lets the removals begin.
  if (s.residual_failed || state->settings.slstay > residual_p_value(s)) {
    s.reason = kStopNoneLeaves;
    return;
  }
  r = perform_backward_step(state);
  while (r <= 0) {
    // Needed beside the p-value test: a missing p-value compares false with SLSTAY, so without
    // this flag a removal that could not be judged would stand.
    bool judged = true;
    if (r == 0) {
      fit(s);
      if (s.result == kNewtonIterationLimit) judged = false;
      else if (s.result == kNewtonConverged) judged = residual_chisq(s);
    } else {
      // An emptied model needs no Newton iterations: its coefficients are all 0 and no pivot is
      // swept. The state is set by hand so that the residual chi-square is evaluated at beta = 0.
      s.result = kNewtonConverged;
      std::fill(state->fit.beta, state->fit.beta + state->data.param_count, 0.0);
      std::memset(state->fit.sweep_status, '0', static_cast<size_t>(state->data.param_count));
      judged = residual_chisq(s);
    }
    if (!judged || state->settings.slstay > residual_p_value(s)) {
      // Worked out before the restore, which overwrites s.result. A fit at its iteration limit
      // does not count as a failed residual test.
      s.residual_failed = s.result != kNewtonIterationLimit && !std::isfinite(residual_p_value(s));
      restore_model(s, saved);
      s.reason = kStopNoneLeaves;
      break;
    }
    report_judged_removal(s, r);
    // The removal is accepted, so this model becomes the one that a later rejection falls back to.
    save_model(s, &saved);
    if (r < 0) {
      s.reason = r;
      break;
    }
    r = perform_backward_step(state);
    s.reason = r;
  }
  // Brings back the last accepted model when a step ended the loop; after a rejection it repeats
  // the restore already made, with the same outcome.
  restore_model(s, saved);
  if (s.residual_failed) raise_completion_code(&state->ledger, kCodeNumericalFailure);
  // These work on the fit that `state` holds, so they have to follow the restore.
  if (state->settings.competing_risks) {
    run_competing_risks_postfit(state);
    return;
  }
  if (state->data.risk_block_file != nullptr) write_risk_set_blocks(state, state->data.risk_block_file);
  if (state->settings.cov_kind & kCovarianceRobust) compute_sandwich_covariance(state);
}

// ---- STEPWISE

// The model after the last step equals the model after an earlier one.
bool model_repeated(const FitState* fit) {
  // Compares the bitmap of the last step with those of the steps before it; steps without a bitmap
  // are passed over. The walk ends at the tail, so the tail has to be reachable from the head.
  const SelectionStep* last = fit->selection_steps[1];
  if (last == nullptr || last->model_bitmap == nullptr) return false;
  for (const SelectionStep* step = fit->selection_steps[0]; step != last; step = step->next)
    if (step->model_bitmap != nullptr &&
        std::memcmp(step->model_bitmap, last->model_bitmap, static_cast<size_t>(fit->model_bitmap_bytes)) == 0)
      return true;
  return false;
}

bool step_limit_passed(Selection& s) {
  // With MAXSTEP = 4 the selection goes on at a step_count of 4 and stops at 5.
  if (s.state->settings.maxstep >= s.state->fit.step_count) return false;
  s.reason = kStopStepLimit;
  return true;
}

void run_stepwise(Selection& s) {
  ProcedureState* state = s.state;
  for (;;) {
    // Each round removes effects until no more leave, then enters at most one candidate. The step
    // limit is checked after removals and after the entry.
    int32_t r = perform_backward_step(state);
    while (r <= 0 && fit_after_removal(s, r)) {
      if (step_limit_passed(s)) return;
      r = perform_backward_step(state);
    }
    // The forward step evaluates the score at fit.beta, which has to be 0 for a model without
    // effects.
    if (r == kStopModelEmptied) std::fill(state->fit.beta, state->fit.beta + state->data.param_count, 0.0);
    r = perform_forward_step(state, s.evaluator);
    s.reason = r;
    if (r != 0 || !fit_and_report(s)) return;
    if (step_limit_passed(s)) return;
    // Returning to an earlier model would lead through the same entries and removals again,
    // without end.
    if (model_repeated(&state->fit)) {
      if (state->settings.noprint)
        host_write_message(kCatalogueStepwise, kTextCycle);
      else
        write_selection_line(&state->output, kCycleLine, 'l', host_text_from_catalogue(kCatalogueLabels, kTextCycle));
      s.reason = kStopCycle;
      return;
    }
  }
}

HostObject* open_selection_group(StepSettings* settings, OutputSetup* output) {
  const int32_t selection = settings->selection;
  const char* name = selection == kSelectionForward    ? "Forward"
                     : selection == kSelectionBackward ? "Backward"
                                                       : "Stepwise";
  const int32_t title = selection == kSelectionForward    ? kTextForwardTitle
                        : selection == kSelectionBackward ? kTextBackwardTitle
                                                          : kTextStepwiseTitle;
  return open_output_group(output, name, host_text_from_catalogue(kCatalogueLabels, title));
}

}  // namespace

int32_t run_effect_selection(ProcedureState* state, LoglikNewtonFn evaluator, const FitFollowUp& follow_up) {
  const bool printing = state->settings.noprint == 0;
  Selection s{state, evaluator, follow_up,
              printing ? (state->settings.details ? kCompleteReport : kStatisticsAndTests) : kNoReport,
              printing && state->settings.itprint != 0};
  // On failure the caller gets -1, with no output group opened yet.
  if (!allocate_selection_step_work(&state->ledger, &state->design, &state->data, &state->fit)) return kNoFitMade;
  // Has to happen before the first step or fit, since both overwrite the derivative block and each
  // later fit starts from this copy.
  copy_bordered_block(state->fit.saved_null_block, state->fit.derivative_block, state->data.param_count);
  // A count of 0 makes the first forward step try run_step_zero before it looks for a candidate.
  state->fit.step_count = 0;
  HostObject* group = printing ? open_selection_group(&state->settings, &state->output) : nullptr;

  if (state->settings.selection == kSelectionForward)
    run_forward(s);
  else if (state->settings.selection == kSelectionBackward && state->settings.stopres)
    run_backward_stopres(s);
  else if (state->settings.selection == kSelectionBackward)
    run_backward(s);
  else
    run_stepwise(s);

  if (s.reason == kStopNoneEnters && printing && !state->settings.stopres && state->fit.effects_in_model == 0) {
    // Nothing entered: the null model is the selected one.
    s.result = kNewtonConverged;
    s.mode = kStatisticsAndTests;
  }
  write_stop_reason(&state->settings, &state->fit, &state->output, s.reason, s.residual_failed);
  if (printing) {
    // In the complete mode the fits were reported in full as they were made, so the selected model
    // is printed here only in the shorter mode.
    if (s.result == kNewtonConverged && s.mode == kStatisticsAndTests) print_fit_results(state, 0);
    close_step_group(&state->fit);
    print_selection_summary(&state->settings, &state->design, &state->fit, &state->output);
    check_host_call(complete_host_object(group));
    if (state->settings.hazard_ratio_requests[0] != nullptr) print_hazard_ratios(state);
  }
  return s.result;
}
