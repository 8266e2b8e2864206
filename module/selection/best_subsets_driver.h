// The best-subset search of SELECTION=SCORE (best_subsets_driver.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// From the null model's `derivative_block`. `work_limit`: the units of work
// after which the search stops; 0 for the bound users are told of
// (selection/best_subset_bounds.h).
void run_best_subsets(ProcedureState* state, double* derivative_block, double work_limit = 0);
