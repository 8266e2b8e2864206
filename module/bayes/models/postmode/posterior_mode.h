// The posterior mode of the Cox and piecewise-exponential models under the
// Zellner g-prior, which centres the Gibbs sampler in place of the normal
// approximation (posterior_mode.cpp, mode_objective.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct OptimizerHandle;

// Replaces the BAYES record's `mle`, `sd` and `parm_mask` (n_parms each,
// in the analysis' order: the interval parameters on the log-hazard scale,
// the coefficients, Tau itself when it is random) by the posterior mode and
// the optimizer's standard errors, or, when the search cannot be run or
// fails, by the maximum-likelihood estimates with Tau at the mean of its
// conditional posterior. Sets `parameter_subset` to the coefficients the
// fit estimated. Returns the optimizer's result code, 0 after the fallback
// (-1 when the group's arrays could not be had, with code 116).
int32_t prepare_posterior_mode(ProcedureState* state);

// The optimizer's callbacks: minus the log posterior and its gradient at
// the handle's current point (the model's subset member gives the
// likelihood's part).
int32_t evaluate_mode_objective(OptimizerHandle* handle);
int32_t evaluate_mode_gradient(OptimizerHandle* handle);
