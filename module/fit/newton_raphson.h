// The two Newton-Raphson loops that maximise the log partial likelihood of
// the current model, and what they share: the start set-up (the global
// score test at the start block, the start point), the convergence
// criteria, the iteration-history rows and the work after a fit.
//
// The evaluator contract (LoglikNewtonFn): called with the state and p
// coefficients, it rewrites `log_likelihood` and the whole derivative block
// (derivative_block.h) for that point and has no other effect the loops
// see; the loops call it once per trial point.
//
// Both loops take an eligibility string of p status characters ('0' or '1'
// in the model, '2' left out) and a sub-fit flag: a fit (0) reports its
// convergence status and leaves the estimates, the covariance and the fit
// status in the state; a sub-fit (1, the TYPE1 sequence) fits quietly from
// beta = 0 and only returns its result.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Results of a loop.
enum NewtonResult : int32_t {
  kNewtonConverged = 0,
  kNewtonIterationLimit = 1,
  kNewtonNoAcceptableStep = 2,
  // Between a loop and fit_newton_raphson only: the information at the
  // final estimates could not be swept on every pivot swept at the start,
  // and nothing was reported (the fit is made again without them).
  kNewtonRankLost = 3,
};

// What the end of a fit (not a sub-fit) hands on to the subsystems above
// the fit, which the step's driver names: the work after a fit of the
// subdistribution hazard (EVENTCODE=), in place of the robust covariance,
// and the table of the iteration history (ITPRINT).
struct FitFollowUp {
  void (*run_competing_risks_postfit)(ProcedureState* state);
  int32_t (*print_iteration_history)(ProcedureState* state);
};

// Fits the model of the eligible parameters: the ridging loop when
// `ridging` is not 0, else the step-halving loop. Returns 0 converged, 1
// iteration limit, 2 no acceptable step. A sub-fit (flag 1) fits quietly
// from beta = 0 and reports nothing.
int32_t fit_newton_raphson(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility, int32_t subfit,
                           const FitFollowUp& follow_up);

using NewtonLoop = int32_t (*)(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                               int32_t subfit, const FitFollowUp& follow_up);

// Newton steps shortened by halving until the log likelihood does not fall.
int32_t run_newton_with_step_halving(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                                     int32_t subfit, const FitFollowUp& follow_up);
// Newton steps retried from a ridged information matrix until the log
// likelihood does not fall (the default loop).
int32_t run_newton_with_ridging(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                                int32_t subfit, const FitFollowUp& follow_up);

// After a loop returned kNewtonRankLost: leaves out of the eligibility the
// parameters swept at the start but not at the estimates, says so, and
// fits (or sub-fits) again from the start with `loop`, until the estimates
// support every parameter estimable at the start. Returns the last fit's
// result.
int32_t refit_without_lost_pivots(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                                  NewtonLoop loop, int32_t subfit, const FitFollowUp& follow_up);
