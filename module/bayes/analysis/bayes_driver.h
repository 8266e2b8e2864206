// The Bayesian analysis of the Cox and piecewise-exponential models of one
// BY group (bayes_driver.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The search for the posterior mode under the Zellner prior, which centres
// the Gibbs sampler (bayes/models/postmode/posterior_mode.h; the step's
// driver names it): the optimizer's result code, 0 after the fallback, -1
// when the group's arrays could not be had.
using PosteriorModeFn = int32_t (*)(ProcedureState* state);

void run_bayes_cox_analysis(ProcedureState* state, PosteriorModeFn prepare_posterior_mode);
