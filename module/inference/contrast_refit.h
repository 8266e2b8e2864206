// The likelihood-ratio and score tests of a contrast: the model refitted
// under L beta = 0 through the optimizer bridge.
#pragma once

#include <cstdint>

#include "frontend/procedure_state.h"

struct CoefficientRows;

// Each output is (statistic, p-value, DF), missing when not computed; DF is
// `rank`. Returns the optimizer run's result, or -999 when the problem could
// not be set up; after a failure the outputs stay missing.
int32_t fit_contrast_restricted(ProcedureState* state, const CoefficientRows* rows, int32_t rank,
                                double* likelihood_ratio, double* score);
