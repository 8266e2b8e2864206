// Newton-Raphson with ridging, the default loop. A full Newton step that
// lowers the log likelihood is not shortened but retried from a ridged
// information matrix, I_jj (1 + lambda) (multiplicative) or I_jj + lambda
// (additive), raising lambda until the step is accepted or lambda passes
// 2000 max(1, RIDGEINIT=). A ridge that succeeded at its first retry comes
// down by a factor 4 for the next iteration; the floor v below which it
// drops to 0 shrinks with it.
//
// `newton_work_block` holds the unswept block of the current iterate, so a
// retry never re-evaluates the iterate; `derivative_block` is the copy each
// sweep acts on.
#include <algorithm>

#include "likelihood/derivative_block.h"
#include "fit/fit_messages.h"
#include "fit/newton_frame.h"
#include "fit/newton_raphson.h"
#include "fit/pivot_sweeps.h"
#include "fit/step_acceptance.h"
#include "numeric/vector_kernels.h"

namespace {

// The ridge floor at the start of every fit, its smallest value, and the
// factor of the ridge limit.
constexpr double kInitialRidgeFloor = 1e-4;
constexpr double kSmallestRidgeFloor = 1.110223024625157e-16;
constexpr double kRidgeLimitFactor = 2000.0;
constexpr int32_t kAdditiveRidging = 2;

struct Ridge {
  double lambda;
  double floor;
  double limit;
  bool additive;
};

// Sweeps `derivative_block` (already holding the block to sweep) and sets
// the step from its score row.
void sweep_for_step(NewtonRun& run) {
  ProcedureState* state = run.state;
  double* block = state->fit.derivative_block;
  sweep_largest_pivot_first(block, run.p, state->fit.start_sweep_status, state->fit.sweep_status,
                            state->fit.host_sweep_work, state->settings.singular);
  for (int32_t j = 0; j < run.p; ++j)
    run.step[j] = state->fit.sweep_status[j] == '1' ? block[score_row_offset(run.p) + j] : 0.0;
}

// Takes the step from the current iterate, evaluates the trial and tells
// whether it is kept.
bool try_step(NewtonRun& run, double current_loglik) {
  add_multiple(run.beta, run.previous, run.step, run.p, 1.0);
  run.evaluator(run.state, run.beta);
  return step_accepted(current_loglik, run.state->fit.log_likelihood);
}

void ridge_diagonal(double* block, int32_t p, const Ridge& ridge) {
  for (int32_t j = 0; j < p; ++j) {
    double& d = block[packed_diagonal_index(j)];
    d = ridge.additive ? d + ridge.lambda : d * (1.0 + ridge.lambda);
  }
}

}  // namespace

int32_t run_newton_with_ridging(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                                int32_t subfit, const FitFollowUp& follow_up) {
  NewtonRun run = begin_newton_run(state, evaluator, eligibility, subfit, follow_up);
  const int32_t p = run.p;
  Ridge ridge{state->settings.ridgeinit, kInitialRidgeFloor,
              kRidgeLimitFactor * std::max(1.0, state->settings.ridgeinit),
              state->settings.ridging == kAdditiveRidging};
  double* current = state->fit.newton_work_block;  // the current iterate's unswept block
  copy_bordered_block(current, state->fit.derivative_block, p);

  int32_t result = kNewtonIterationLimit;
  int32_t criterion = kNoCriterion;
  int32_t n = 0;
  double row_ridge = 0.0;
  double loglik = state->fit.log_likelihood;
  double previous_loglik = loglik;
  for (;; ++n) {
    write_iteration_row(run, n, nullptr, row_ridge);
    copy_bordered_block(state->fit.derivative_block, current, p);
    sweep_for_step(run);
    const double corner = state->fit.derivative_block[corner_offset(p)];
    criterion = first_criterion_passed(run, {n, loglik, previous_loglik, loglik, corner, state->fit.sweep_status});
    if (criterion != kNoCriterion) {
      result = kNewtonConverged;
      break;
    }
    if (n >= state->settings.maxiter) break;

    std::copy(run.beta, run.beta + p, run.previous);
    bool accepted = try_step(run, loglik);
    row_ridge = 0.0;
    // A trial the likelihood could not be evaluated at ends the retries.
    for (int32_t retry = 1; !accepted && !state->fit.evaluation_failed; ++retry) {
      if (retry == 1) ridge.lambda = std::max(ridge.floor, ridge.lambda);
      copy_bordered_block(state->fit.derivative_block, current, p);
      ridge_diagonal(state->fit.derivative_block, p, ridge);
      sweep_for_step(run);
      accepted = try_step(run, loglik);
      if (accepted) {
        row_ridge = ridge.lambda;
        if (retry == 1) {
          ridge.lambda /= 4.0;
          if (ridge.lambda < ridge.floor / 2.0) {
            ridge.floor = std::max(ridge.floor / 4.0, kSmallestRidgeFloor);
            ridge.lambda = 0.0;
          }
        }
        break;
      }
      ridge.lambda = ridge.lambda < ridge.floor ? ridge.floor : 4.0 * ridge.lambda;
      if (ridge.lambda > ridge.limit) break;
    }
    if (!accepted) {
      // Everything reported after the failure describes the last accepted
      // iterate: its coefficients, log likelihood and block.
      std::copy(run.previous, run.previous + p, run.beta);
      state->fit.log_likelihood = loglik;
      result = kNewtonNoAcceptableStep;
      break;
    }
    copy_bordered_block(current, state->fit.derivative_block, p);
    previous_loglik = loglik;
    loglik = state->fit.log_likelihood;
  }
  state->fit.log_likelihood = loglik;
  // The block of the final iterate goes back where the evaluator leaves it.
  copy_bordered_block(state->fit.derivative_block, current, p);
  if (run.subfit) return finish_newton_subfit(run, result);
  return finish_newton_fit(run, result, criterion, n, {kMessageRidgingFailedReason, kMessageRidgingFailed});
}
