// The start-vector check of a BY group's fit (start_singularity.cpp): which
// parameters are linear combinations of others at the start, recorded as
// the general form of the estimable functions.
#pragma once

#include "frontend/ground/procedure_state.h"

// `evaluator` gives the information at the current coefficients: the
// Newton evaluator of the group's fit (null: none). Under a RANDOM
// statement the information of the fixed effects alone, at 0, comes from
// the random-effect member instead.
void check_start_singularity(ProcedureState* state, LoglikNewtonFn evaluator);
