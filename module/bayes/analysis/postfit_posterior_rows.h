// The post-fit store's reading of a Bayesian fit's kept draws
// (postfit_posterior_rows.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The post-fit store's posterior row routine (PostfitPosteriorRowsFn) over
// the group's published sample, and the release of its reader when the
// bridge stopped before the last draw.
int64_t read_posterior_rows_for_postfit(void* state, int64_t restart, double* row);
void release_posterior_rows_for_postfit(StepSettings* settings);
