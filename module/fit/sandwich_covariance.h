// The robust sandwich covariance of COVS (sandwich_covariance.cpp) and the
// null model's information it keeps for the robust score test.
#pragma once

#include "frontend/ground/procedure_state.h"

void compute_sandwich_covariance(ProcedureState* state);
void store_null_robust_information(ProcedureState* state);
