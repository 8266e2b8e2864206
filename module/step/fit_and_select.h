// The maximum-likelihood fit of one BY group with its model selection
// (fit_and_select.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The fit status, 0 when converged: the null model, then by the MODEL
// options the best-subset search (SELECTION=SCORE), the effect selection
// (FORWARD, BACKWARD, STEPWISE), only the global score test (NOFIT), the
// Type 1 sequence of sub-fits followed by the fit (TYPE1), or the fit
// alone; the fit results are printed after a converged fit. -1 when no fit
// was made.
int32_t fit_and_select(ProcedureState* state, LoglikNewtonFn evaluator, LoglikNewtonFn unused, int32_t mode);
