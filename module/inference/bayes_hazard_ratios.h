// The HAZARDRATIO tables after a Bayesian analysis: each comparison's
// hazard ratio exp(L'b) at every kept draw b of the posterior sample,
// summarised over the draws (mean, standard deviation, the BAYES
// statement's percentiles, the equal-tail and HPD intervals at the
// request's ALPHA=).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "mcmc/posterior_sample_reader.h"

void print_bayes_hazard_ratios(ProcedureState* state, const PosteriorCoefficients& draws);
