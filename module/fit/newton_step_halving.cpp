// Newton-Raphson with step halving. Each iteration sweeps the information
// of the current iterate (largest pivot first, over the parameters
// estimable at the start) for the Newton step beta + I^-1 g, tests
// convergence, and takes the step, halving it while the log likelihood
// falls by more than rounding; after `halving_limit` halvings the fit stops
// at the last accepted iterate.
//
// Rows: iteration n's row is written at the top of iteration n, so a fit
// stopped by the iteration limit shows rows 0 to maxiter while its
// coefficients are those after step maxiter + 1.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "likelihood/derivative_block.h"
#include "fit/fit_messages.h"
#include "fit/newton_frame.h"
#include "fit/newton_raphson.h"
#include "fit/pivot_sweeps.h"
#include "fit/step_acceptance.h"
#include "numeric/vector_kernels.h"

namespace {

// Room for "HALF(" and any 32-bit count; the history keeps its first 8
// characters.
constexpr int kLabelBuffer = 24;

// The step label of an iterate reached after `halvings` halvings.
void step_label(int32_t halvings, char (&label)[kLabelBuffer]) {
  if (halvings == 0)
    std::snprintf(label, sizeof label, "NEWTON");
  else
    std::snprintf(label, sizeof label, "HALF(%d)", halvings);
}

}  // namespace

int32_t run_newton_with_step_halving(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                                     int32_t subfit, const FitFollowUp& follow_up) {
  NewtonRun run = begin_newton_run(state, evaluator, eligibility, subfit, follow_up);
  const int32_t p = run.p;
  double* work = state->fit.newton_work_block;
  char label[kLabelBuffer] = "INITIAL";
  int32_t result = kNewtonIterationLimit;
  int32_t criterion = kNoCriterion;
  int32_t n = 0;
  double previous_loglik = state->fit.log_likelihood;
  for (; state->settings.maxiter >= 0; ++n) {
    copy_bordered_block(work, state->fit.derivative_block, p);
    sweep_largest_pivot_first(work, p, state->fit.start_sweep_status, state->fit.sweep_status,
                              state->fit.host_sweep_work, state->settings.singular);
    write_iteration_row(run, n, label, 0.0);
    const double corner = work[corner_offset(p)];
    criterion =
        first_criterion_passed(run, {n, state->fit.log_likelihood, previous_loglik, previous_loglik, corner, nullptr});
    if (criterion != kNoCriterion) {
      result = kNewtonConverged;
      break;
    }
    previous_loglik = state->fit.log_likelihood;
    std::copy(run.beta, run.beta + p, run.previous);
    for (int32_t j = 0; j < p; ++j)
      run.step[j] = state->fit.sweep_status[j] == '1' ? work[score_row_offset(p) + j] : 0.0;

    // A negative limit makes no trial and goes on from the same point.
    int32_t halvings = 0;
    bool accepted = state->settings.halving_limit < 0;
    for (double fraction = 1.0;
         !accepted && halvings < state->settings.halving_limit && !state->fit.evaluation_failed;) {
      add_multiple(run.beta, run.previous, run.step, p, fraction);
      evaluator(state, run.beta);
      accepted = step_accepted(previous_loglik, state->fit.log_likelihood);
      if (!accepted && ++halvings < state->settings.halving_limit) fraction /= 2.0;
    }
    if (!accepted) {
      // The estimates, the log likelihood and the block all return to the
      // last accepted iterate, so that everything reported after the
      // failure describes one point.
      std::copy(run.previous, run.previous + p, run.beta);
      evaluator(state, run.beta);
      result = kNewtonNoAcceptableStep;
      break;
    }
    step_label(halvings, label);
    if (n + 1 > state->settings.maxiter) break;
  }
  if (state->settings.maxiter < 0) n = -1;
  if (run.subfit) return finish_newton_subfit(run, result);
  return finish_newton_fit(run, result, criterion, n, {kMessageHalvingFailedReason, kMessageHalvingFailed});
}
