// BASELINE under BAYES for the spline-baseline model
// (spline_posterior_curves.cpp): the posterior survival and cumulative
// hazard of every covariate set at the TIMELIST= times, else at the knots,
// through the BASELINE writer.
#pragma once

#include "frontend/ground/procedure_state.h"

void run_spline_posterior_baseline(ProcedureState* state);
