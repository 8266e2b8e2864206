/*
 * Maximises the log likelihood over a subset of the coefficients, optionally under linear
 * constraints, and computes a score statistic at a given coefficient vector. The caller sets
 * `parameter_subset` before `run_restricted_refit`, which registers the callbacks; these evaluate
 * the subset likelihood at the optimizer's point and hand it over with its sign turned, for a
 * minimum. `restricted_solution` then spreads the packed subset values over the design columns.
 * The work goes through the shared fit state, so `log_likelihood` and the second block of `beta`
 * do not survive a refit.
 */
#include "inference/restricted_refit.h"

#include <algorithm>
#include <cstring>

#include "bridge_objects.h"
#include "dataprep/group_arrays.h"
#include "likelihood/derivative_block.h"
#include "fit/pivot_sweeps.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/ground/optimizer_use.h"
#include "optimizer_records.h"

namespace {

// The optimizer passes its callbacks only the handle; the cast holds because
// `run_restricted_refit` sets the user pointer to the state.
ProcedureState* state_of(OptimizerHandle* handle) {
  return static_cast<ProcedureState*>(handle->results->problem->user_pointer);
}

// Writes minus the log likelihood where the optimizer reads its objective.
void hand_over_objective(OptimizerHandle* handle, double log_likelihood) {
  handle->results->problem->objective = -log_likelihood;
  handle->results->iteration->objective = -log_likelihood;
}

// Value and gradient at the optimizer's point; the gradient comes back in
// the second block of `beta` (n <= p doubles), zeroed first.
int32_t evaluate_with_gradient(OptimizerHandle* handle, double* hessian) {
  ProcedureState* state = state_of(handle);
  const int32_t n = state->fit.parameter_subset->count;
  // The profile limits pack their estimates in this same block, so nothing kept there lasts across
  // a refit.
  double* gradient = state->fit.beta + state->data.param_count;
  std::fill(gradient, gradient + n, 0.0);
  double value = 0.0;
  const int32_t status = state->fit.loglik_subset(state, handle->results->iteration->point, &value, gradient, hessian);
  hand_over_objective(handle, value);
  double* out = handle->results->problem->gradient;
  // The evaluator gives the gradient of log L, so it is negated to match the objective; a gradient
  // of 3 goes out as -3.
  for (int32_t k = 0; k < n; ++k) out[k] = -gradient[k];
  ++handle->results->iteration->objective_calls;
  ++handle->results->iteration->gradient_calls;
  return status;
}

// Without an NLOPTIONS statement the refits are held to the MODEL
// statement's convergence criteria, so that a restricted maximum is as
// precise as the full one it is compared with.
void take_model_criteria(StepSettings* settings, FitState* fit, OptimizerOptionsRecord* options) {
  if (fit->nloptions_statement != nullptr) return;
  options->gconv = (settings->criteria & kCriterionGconv) ? settings->gconv : 0.0;
  options->absfconv = (settings->criteria & kCriterionAbsfconv) ? settings->absfconv : 0.0;
  // Unlike the other criteria, an FCONV that was not chosen keeps the value already in the record
  // instead of becoming 0.
  if (settings->criteria & kCriterionFconv) options->fconv = settings->fconv;
  options->xconv = (settings->criteria & kCriterionXconv) ? settings->xconv : 0.0;
  options->absgconv = 0.0;
}

}  // namespace

int32_t get_refit_constraint_row(OptimizerHandle* handle, int32_t row, double* coefficients, double* rhs) {
  const ProcedureState* state = state_of(handle);
  const ParameterSubset* subset = state->fit.parameter_subset;
  // Rows are stored over all p design columns, and only the subset's are passed on: with p = 5 and
  // indices {0, 3}, row 2 gives elements 10 and 13.
  const double* full = subset->constraint_rows + static_cast<int64_t>(row) * state->data.param_count;
  for (int32_t k = 0; k < subset->count; ++k) coefficients[k] = full[subset->indices[k]];
  *rhs = 0.0;
  return 0;
}

int32_t compute_refit_objective(OptimizerHandle* handle) {
  ProcedureState* state = state_of(handle);
  double value = 0.0;
  const int32_t status = state->fit.loglik_subset(state, handle->results->iteration->point, &value, nullptr, nullptr);
  hand_over_objective(handle, value);
  ++handle->results->iteration->objective_calls;
  return status;
}

int32_t compute_refit_gradient(OptimizerHandle* handle) { return evaluate_with_gradient(handle, nullptr); }

// The subset evaluator's packed matrix is minus the Hessian of log L, the
// Hessian of the objective: it is handed over as it is.
int32_t compute_refit_hessian(OptimizerHandle* handle) {
  // The packed triangle holds n(n+1)/2 values, 6 for n = 3.
  const int32_t n = state_of(handle)->fit.parameter_subset->count;
  double* hessian = handle->results->matrix->packed;
  std::fill(hessian, hessian + packed_triangle_count(n), 0.0);
  const int32_t status = evaluate_with_gradient(handle, hessian);
  ++handle->results->iteration->hessian_calls;
  return status;
}

bool make_refit_work(StepLedger* ledger, PreparedData* data, RefitWork* work) {
  // A model without parameters still asks for one element.
  const int32_t p = std::max(data->param_count, 1);
  GroupArrays arrays(ledger);
  work->start = arrays.make<double>(p, "the refits' start vector");
  work->indices = arrays.make<int32_t>(p, "the refits' parameters");
  return !arrays.failed();
}

// Returns `kRefitRefused` when the optimizer's check rejects the problem, before any run. `start`
// needs room for the subset's count and is overwritten with zeros.
RefitOutcome run_restricted_refit(ProcedureState* state, int32_t constraint_count, bool with_hessian, double* start) {
  OptimizerHandle* handle = state->fit.optimizer;
  const BridgeOperations* operations = handle->operations;
  begin_optimizer_problem(&state->fit);
  set_optimizer_printing(&state->fit, &state->output, optimizer_may_print(&state->settings, &state->fit));
  OptimizerCallbacks* callbacks = handle->callbacks;
  callbacks->objective = reinterpret_cast<void*>(&compute_refit_objective);
  callbacks->gradient = reinterpret_cast<void*>(&compute_refit_gradient);
  if (with_hessian) callbacks->hessian = reinterpret_cast<void*>(&compute_refit_hessian);
  OptimizerOptionsRecord* options = handle->options;
  if (constraint_count > 0) {
    callbacks->constraint_row = reinterpret_cast<void*>(&get_refit_constraint_row);
    options->has_constraints = 1;
    options->constraint_count = constraint_count;
  }
  options->option_flags[0] = options->option_flags[1] = 1;
  options->user_pointer = state;
  const int32_t n = state->fit.parameter_subset->count;
  std::fill(start, start + n, 0.0);
  options->start_vector = start;
  options->problem_size = n;
  take_model_criteria(&state->settings, &state->fit, options);
  if (reinterpret_cast<OptimizerCheckFn>(operations->slot[kOptimizerCheck / 8])(handle) != 0) return kRefitRefused;
  const int32_t status = reinterpret_cast<OptimizerRunFn>(operations->slot[kOptimizerRun / 8])(handle);
  // Stored even when the run failed; a caller that still needs the full fit's value must save it
  // first.
  state->fit.log_likelihood = -handle->results->problem->objective;
  return status < 0 ? kRefitFailed : kRefitConverged;
}

// `start` is packed in the order of `indices`; columns outside the subset become 0.
void restricted_solution(const PreparedData* data, const FitState* fit, const double* start, double* beta) {
  const ParameterSubset* subset = fit->parameter_subset;
  std::fill(beta, beta + data->param_count, 0.0);
  for (int32_t k = 0; k < subset->count; ++k) beta[subset->indices[k]] = start[k];
}

double score_statistic_at(ProcedureState* state, double* beta) {
  const int32_t p = state->data.param_count;
  GroupArrays arrays(&state->ledger);
  char* eligibility = arrays.make<char>(p + 1.0, "the score test's pivot marks");
  char* swept = arrays.make<char>(p + 1.0, "the score test's pivot marks");
  if (arrays.failed()) return 0.0;
  // Eligibility follows the full fit's status, not the subset, so a column the refit held at 0
  // still contributes its score.
  for (int32_t j = 0; j < p; ++j) eligibility[j] = state->fit.sweep_status[j] == '1' ? '0' : '2';
  state->fit.loglik_newton(state, beta);
  double* block = state->fit.derivative_block;
  sweep_eligible_pivots(block, p, eligibility, swept, state->fit.host_sweep_work, state->settings.singular);
  // Sweeping the information's pivots subtracts score' x inverse information x score from the
  // corner. With information 4, score 6 and a corner of 0, it becomes -36/4 = -9, and 9 is
  // returned.
  return -block[corner_offset(p)];
}
