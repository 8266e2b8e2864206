/*
 * Sets up a Newton-Raphson run, serves its loop and finishes it. `begin_newton_run` points the run
 * at vectors in the state and sweeps the start block, the loop writes its history rows and tests
 * the criteria as it iterates, and a finisher sweeps the final block into the covariance and, for
 * a fit, reports. The start sweep's `start_sweep_status` and `global_score_df` decide at the end
 * whether rank was lost. `newton_work_block` is scratch at the start and the covariance at the
 * end, so the order matters.
 */
#include "fit/newton_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataprep/group_files.h"
#include "likelihood/derivative_block.h"
#include "fit/fit_messages.h"
#include "fit/risk_set_blocks.h"
#include "fit/sandwich_covariance.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "missing_values.h"
#include "distributions.h"

namespace {

// Accuracy of the EXACT method's quadrature during a fit.
constexpr double kFitQuadratureTolerance = 1e-5;
// Keeps the relative criteria defined at a log likelihood of 0.
constexpr double kLoglikOffset = 1e-6;
// XCONV's smallest reference for a coefficient's relative change.
constexpr double kSmallestReference = 1.110223024625157e-16;
constexpr int32_t kReasonWidth = sizeof(FitState::convergence_reason);
// Key 371 of the two lines under a fit that did not converge.
constexpr int32_t kWarningLine = 2;
constexpr int32_t kPlainLine = 0;

// The fallback also catches kNoCriterion, so the name has a meaning only once a criterion has
// passed. `criterion_value` must keep the same cases, or a message would pair a name with another
// criterion's number.
const char* criterion_name(int32_t criterion) {
  switch (criterion) {
    case kCriterionAbsfconv: return "ABSFCONV";
    case kCriterionFconv: return "FCONV";
    case kCriterionXconv: return "XCONV";
    default: return "GCONV";
  }
}

double criterion_value(const StepSettings* settings, int32_t criterion) {
  switch (criterion) {
    case kCriterionAbsfconv: return settings->absfconv;
    case kCriterionFconv: return settings->fconv;
    case kCriterionXconv: return settings->xconv;
    default: return settings->gconv;
  }
}

// Changes are relative to the previous value: from 2.0 to 2.001 is 0.0005. A coefficient leaving
// exactly 0 is divided by the tiny reference, so practically any move fails, while one that stays
// at 0 passes.
bool coefficients_settled(const NewtonRun& run, const char* swept) {
  for (int32_t j = 0; j < run.p; ++j) {
    if (swept != nullptr && swept[j] == '0') continue;
    const double reference = std::max(std::fabs(run.previous[j]), kSmallestReference);
    // Written as a negated <= so that a NaN change counts as not settled.
    if (!(std::fabs(run.beta[j] - run.previous[j]) / reference <= run.state->settings.xconv)) return false;
  }
  return true;
}

int32_t failure_reason(int32_t result, const FailureMessages& failure) {
  return result == kNewtonIterationLimit ? kMessageIterationLimitReason : failure.reason;
}

void report_convergence_status(const NewtonRun& run, int32_t result, int32_t criterion,
                               const FailureMessages& failure) {
  ProcedureState* state = run.state;
  std::memset(state->fit.convergence_reason, ' ', kReasonWidth);
  HostObject* instance =
      open_table_instance(state->output.output_manager, state->output.convergence_table, "Quor.Tolma.ConvergenceStatus",
                          {integer_dynamic("NoHistory", run.history == nullptr ? 1 : 0)});
  state->output.current_table = instance;
  char* reason = state->fit.convergence_reason;
  if (result == kNewtonConverged)
    host_format_message(reason, kReasonWidth, kCatalogueProcedure, kMessageConvergedReason, criterion_name(criterion),
                        criterion_value(&state->settings, criterion));
  else
    host_format_message(reason, kReasonWidth, kCatalogueProcedure, failure_reason(result, failure));
  emit_table_row(state->output.convergence_table);
  end_table_rows(state->output.convergence_table, kKeyEndRows300);
  close_table_instance(state->output.output_manager, instance);
}

// The warning lines under the table of a fit that did not converge.
void print_nonconvergence_lines(StepSettings* settings, OutputSetup* output, int32_t result,
                                const FailureMessages& failure) {
  TextObject* warning = result == kNewtonIterationLimit
                            ? host_text_from_message(kCatalogueProcedure, kMessageIterationLimit, settings->maxiter)
                            : host_text_from_message(kCatalogueProcedure, failure.note);
  write_text_line(output->output_manager, kWarningLine, 'l', warning);
  write_text_line(output->output_manager, kPlainLine, 'l',
                  host_text_from_catalogue(kCatalogueLabels, kTextUnreliableFit));
  write_text_block(output->output_manager, host_text_from_catalogue(kCatalogueLabels, kTextUnreliableFitBlock));
}

void write_convergence_note(const StepSettings* settings, int32_t result, int32_t criterion,
                            const FailureMessages& failure) {
  if (result == kNewtonConverged) {
    host_write_message(kCatalogueProcedure, kMessageConverged, criterion_name(criterion),
                       criterion_value(settings, criterion));
  } else if (result == kNewtonIterationLimit) {
    host_write_message(kCatalogueProcedure, kMessageIterationLimit, settings->maxiter);
  } else {
    host_write_message(kCatalogueProcedure, failure.note);
  }
}

}  // namespace

void compute_global_score(StepSettings* settings, PreparedData* data, FitState* fit, const char* eligibility,
                          char* swept) {
  const int32_t p = data->param_count;
  double* work = fit->newton_work_block;
  // The sweep overwrites its matrix, so it works on a copy and the loop still finds the unswept
  // block in `derivative_block`.
  copy_bordered_block(work, fit->derivative_block, p);
  const int32_t df = sweep_eligible_pivots(work, p, eligibility, swept, fit->host_sweep_work, settings->singular);
  // From a corner of 0 the sweep leaves minus g'I^-1 g: information 4 and score 2 give -(2 * 2 /
  // 4) = -1, hence a statistic of 1 on 1 degree of freedom.
  fit->global_score = -work[corner_offset(p)];
  fit->global_score_df = df;
  fit->global_score_p = df > 0 ? chi2_upper_tail(fit->global_score, df) : make_missing_value(kMissingOrdinary);
}

void copy_bordered_block(double* to, const double* from, int32_t p) {
  std::memcpy(to, from, static_cast<size_t>(bordered_block_length(p)) * sizeof(double));
}

NewtonRun begin_newton_run(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility, int32_t subfit,
                           const FitFollowUp& follow_up) {
  const int32_t p = state->data.param_count;
  // `beta` must have room for 3p doubles: with p = 4 the coefficients are at 0 to 3, the previous
  // iterate at 4 to 7 and the step at 8 to 11. `follow_up` is held by address and must outlive the
  // run.
  NewtonRun run{state,
                evaluator,
                eligibility,
                p,
                subfit != 0,
                state->fit.beta,
                state->fit.beta + p,
                state->fit.beta + 2 * p,
                subfit != 0 ? nullptr : state->fit.iteration_history,
                &follow_up};
  state->fit.exact_tolerance = kFitQuadratureTolerance;
  // The evaluator is not called here: the null log likelihood comes from the state, and
  // `derivative_block` must already hold the block at beta = 0. `global_score_df` becomes this
  // sub-model's count, which the rank test at the end compares against.
  if (run.subfit) {
    std::fill(run.beta, run.beta + p, 0.0);
    state->fit.log_likelihood = state->fit.null_log_likelihood;
    copy_bordered_block(state->fit.newton_work_block, state->fit.derivative_block, p);
    state->fit.global_score_df =
        sweep_eligible_pivots(state->fit.newton_work_block, p, eligibility, state->fit.start_sweep_status,
                              state->fit.host_sweep_work, state->settings.singular);
    return run;
  }
  if (run.history != nullptr) rewind_group_file(run.history->file);
  // Has to precede the evaluation at the INITIAL values, which rewrites `derivative_block` and
  // would move the score test away from beta = 0.
  compute_global_score(&state->settings, &state->data, &state->fit, eligibility, state->fit.start_sweep_status);
  int32_t k = 0;
  // Statuses 1, 0, 1 list the indices 0 and 2; entries from `global_score_df` on are not written.
  for (int32_t j = 0; j < p; ++j)
    if (state->fit.start_sweep_status[j] == '1') state->fit.swept_index_list[k++] = j;
  if (state->fit.initial_vector != nullptr) {
    // Coefficients of parameters outside the model stay 0.
    for (int32_t j = 0; j < p; ++j) run.beta[j] = eligibility[j] < '2' ? state->fit.initial_vector[j] : 0.0;
    evaluator(state, run.beta);
  }
  return run;
}

void write_iteration_row(const NewtonRun& run, int32_t iteration, const char* label, double ridge) {
  if (run.history == nullptr) return;
  auto* row = static_cast<IterationHistoryRow*>(run.history->row);
  row->iteration = iteration;
  std::memset(row->step_label, ' ', sizeof row->step_label);
  // A label longer than the field is cut and gets no terminator; the blanks set above pad a
  // shorter one.
  if (label != nullptr) std::memcpy(row->step_label, label, std::min(std::strlen(label), sizeof row->step_label));
  row->ridge_value = ridge;
  row->loglik = run.state->fit.log_likelihood;
  std::copy(run.beta, run.beta + run.p, row->coefficients());
  write_group_file(run.history->file, row, run.history->row_length);
}

int32_t first_criterion_passed(const NewtonRun& run, const ConvergenceTest& test) {
  const ProcedureState* state = run.state;
  // A corner of -0.0002 at a log likelihood of -200 gives about 1e-6. The comparison is strict, so
  // a `gconv` of 0 never passes; iteration 0 relies on this, as it does not look at the criteria
  // bits.
  const auto gconv_passes = [&] {
    return std::fabs(test.corner / (test.gconv_loglik - kLoglikOffset)) < state->settings.gconv;
  };
  // Before the first step both loops pass equal current and previous log likelihoods, so ABSFCONV
  // and FCONV would see a change of 0 and could stop the fit at its start point.
  if (test.iteration == 0) return gconv_passes() ? kCriterionGconv : kNoCriterion;
  const int32_t in_force = state->settings.criteria;
  const double change = test.loglik - test.previous_loglik;
  if ((in_force & kCriterionAbsfconv) && std::fabs(change) < state->settings.absfconv) return kCriterionAbsfconv;
  if ((in_force & kCriterionGconv) && gconv_passes()) return kCriterionGconv;
  if ((in_force & kCriterionFconv) &&
      std::fabs(change / (test.previous_loglik - kLoglikOffset)) < state->settings.fconv)
    return kCriterionFconv;
  if ((in_force & kCriterionXconv) && coefficients_settled(run, test.swept)) return kCriterionXconv;
  return kNoCriterion;
}

namespace {

// Sweeps the information at the estimates into `newton_work_block`, the
// covariance, on the pivots swept at the start. Parameters estimable at
// beta = 0 that it cannot support: the tests would count them while the
// estimates show them unestimated, so fit_newton_raphson fits again
// without them (true).
bool rank_lost_at_estimates(const NewtonRun& run) {
  ProcedureState* state = run.state;
  double* covariance = state->fit.newton_work_block;
  copy_bordered_block(covariance, state->fit.derivative_block, run.p);
  // Pivots refused at the start are not tried again, so the count is at most `global_score_df`: 3
  // at the start and 2 here means one was lost.
  state->fit.swept_count =
      sweep_largest_pivot_first(covariance, run.p, state->fit.start_sweep_status, state->fit.sweep_status,
                                state->fit.host_sweep_work, state->settings.singular);
  // An alias, not a copy: anything written to `newton_work_block` later changes the covariance
  // too.
  state->fit.covariance = covariance;
  // A failed evaluation keeps the loop's own result instead of leading to a refit with fewer
  // parameters.
  return state->fit.swept_count < state->fit.global_score_df && !state->fit.evaluation_failed;
}

}  // namespace

int32_t finish_newton_subfit(NewtonRun& run, int32_t result) {
  return rank_lost_at_estimates(run) ? kNewtonRankLost : result;
}

int32_t finish_newton_fit(NewtonRun& run, int32_t result, int32_t criterion, int32_t last_iteration,
                          const FailureMessages& loop_failure) {
  ProcedureState* state = run.state;
  // A trial point the likelihood could not be evaluated at stops the loop
  // (evaluation_failure.h): that is the reason it found no step.
  const FailureMessages failure =
      state->fit.evaluation_failed ? FailureMessages{kMessageEvaluationFailedReason, kMessageEvaluationFailed}
                               : loop_failure;
  // Returns before the status, the completion code and the output are touched, so a fit about to
  // be repeated reports nothing. Otherwise the covariance is now in the state for the work below.
  if (rank_lost_at_estimates(run)) return kNewtonRankLost;
  // A criterion passed is convergence, whatever the estimates: on a
  // monotone likelihood (an estimate that is infinite) the log likelihood
  // flattens and its criteria pass at a large finite estimate, which is
  // reported as it stands.
  state->fit.fit_status = result == kNewtonConverged ? kFitConverged : kFitNotConverged;
  if (result != kNewtonConverged) raise_completion_code(&state->ledger, kCodeWarning);

  if (state->data.risk_block_file != nullptr) write_risk_set_blocks(state, state->data.risk_block_file);
  // Competing risks take precedence: with them the robust covariance is not computed here even
  // when `cov_kind` asks for it.
  if (state->settings.competing_risks)
    run.follow_up->run_competing_risks_postfit(state);
  else if (state->settings.cov_kind & kCovarianceRobust)
    compute_sandwich_covariance(state);
  if (run.history != nullptr) {
    run.history->last_iteration = last_iteration;
    run.follow_up->print_iteration_history(state);
  }
  if (!state->settings.noprint) {
    report_convergence_status(run, result, criterion, failure);
    if (result != kNewtonConverged) print_nonconvergence_lines(&state->settings, &state->output, result, failure);
  }
  // Outside the NOPRINT test, so the note is written even when the tables are suppressed.
  write_convergence_note(&state->settings, result, criterion, failure);
  return result;
}
