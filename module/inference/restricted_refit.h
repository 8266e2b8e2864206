// Restricted refits through the optimizer bridge: the maximum of the
// partial likelihood over the free parameters of the state's
// ParameterSubset (every other design column held at 0), optionally under
// linear equality constraints on those parameters. The optimizer minimises
// minus the log likelihood; its four callbacks below reach the likelihood
// through the state's `loglik_subset` slot.
//
// How a test calls it (Type 3 likelihood-ratio and score tests, CONTRAST
// likelihood-ratio and score tests):
//   1. fill `parameter_subset`: `count` and `indices` (ascending design
//      columns); `full_log_likelihood`; for a constrained refit
//      `constraint_rows` (one row of p design-column coefficients per
//      constraint, restricted here to the free columns, right-hand side 0);
//   2. run_restricted_refit with the constraint count and a start block of
//      `count` doubles;
//   3. kRefitRefused: the optimizer's check refused the problem, nothing
//      ran; kRefitFailed: the run found no usable maximum (write the test's
//      note, print no statistic); kRefitConverged: `log_likelihood` holds
//      the restricted maximum, `start` the solution at the free columns;
//   4. restricted_solution scatters the solution over all p columns for a
//      score statistic (score_statistic_at), and the test sets
//      `log_likelihood` back to the full model's value when it is done.
// A constrained test has as many degrees of freedom as its rows have rank,
// not rows: the optimizer leaves that rank in its iteration record
// (`state->optimizer->results->iteration->constraint_rank`) after the run.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

enum RefitOutcome : int32_t {
  kRefitRefused = 0,
  kRefitFailed = 1,
  kRefitConverged = 2,
};

// The start vector and free-parameter list of the refits, p each, taken
// once from the group's pool and reused by every refit of a table; false
// when the pool could not give them (the group then fails).
struct RefitWork {
  double* start;
  int32_t* indices;
};
bool make_refit_work(StepLedger* ledger, PreparedData* data, RefitWork* work);

// `with_hessian`: install the Hessian callback (Newton-Raphson can run).
RefitOutcome run_restricted_refit(ProcedureState* state, int32_t constraint_count, bool with_hessian, double* start);

// The free parameters' values `start` placed at their columns of `beta`
// (p doubles), every other column 0.
void restricted_solution(const PreparedData* data, const FitState* fit, const double* start, double* beta);

// The score statistic U'I^-U of the full model at `beta` (p doubles): the
// Newton evaluator's bordered block swept over the parameters the fit
// estimated (`sweep_status` '1'), with SINGULAR=. Overwrites
// `log_likelihood` and the derivative block.
double score_statistic_at(ProcedureState* state, double* beta);

// The optimizer's callbacks, each taking the handle and returning 0.
int32_t get_refit_constraint_row(OptimizerHandle* handle, int32_t row, double* coefficients, double* rhs);
int32_t compute_refit_objective(OptimizerHandle* handle);
int32_t compute_refit_gradient(OptimizerHandle* handle);
int32_t compute_refit_hessian(OptimizerHandle* handle);
