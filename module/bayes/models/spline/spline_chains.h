// The posterior sampling of the spline-baseline model (spline_chains.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The log posterior at the model's parameters `x` (n_param values): log L
// (left in the state's `log_likelihood`) less the priors' penalties; the
// missing value where a guard of the likelihood fires.
double evaluate_spline_log_posterior(ProcedureState* state, double* x);
// Runs the chains: 0 with the sample drawn and the DIC pieces in the BAYES
// record, 1 when the group's analysis stops (message and code written).
int32_t start_spline_chains(ProcedureState* state);
