// The likelihood-ratio and score tests of a contrast: the model refitted
// under L beta = 0 through the optimizer bridge.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "inference/restricted_refit.h"

struct CoefficientRows;

// Each output (or null) is (statistic, p-value, DF), DF being `rank`.
// Returns the refit's RefitOutcome; unless it converged both outputs stay
// missing. The state's log likelihood is the full model's again on return.
int32_t fit_contrast_restricted(ProcedureState* state, const RefitWork& work, const CoefficientRows* rows,
                                int32_t rank, double* likelihood_ratio, double* score);
