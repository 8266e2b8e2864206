// BASELINE under BAYES: the posterior survival and cumulative hazard of
// every covariate set (each COVARIATES= observation, or each stratum's
// reference set) at the stratum's event times or the TIMELIST= times, with
// their posterior standard deviations, equal-tail and HPD limits at
// ALPHA=, and XBETA and STDXBETA the posterior mean and standard deviation
// of the linear predictor.
//
// The models whose baseline hazard is not sampled (the Cox model) get the
// Breslow baseline at each draw's coefficients from the stratum's risk
// sets; the piecewise-exponential model the cumulative hazard of each
// draw's interval hazards. Another model that samples its baseline (the
// spline model) supplies its own draws of the cumulative baseline hazard
// through a survival/posterior_curves.h PosteriorCurves of its own and
// runs run_posterior_baseline with it.
#pragma once

#include "frontend/ground/procedure_state.h"
#include "mcmc/posterior_sample_reader.h"

// The Cox or piecewise model's posterior baseline of the BY group from the
// draws of its coefficients (and interval hazards).
void run_bayes_baseline(ProcedureState* state, const PosteriorCoefficients& draws);
