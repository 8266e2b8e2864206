// The OUTPUT statement's statistics and the BASELINE curves of a BY group
// (output_passes.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// `fit_status` is negative when the group was skipped or its fit failed.
void run_output_baseline(ProcedureState* state, int32_t fit_status);
