// The ASSESS checks of a BY group's converged fit (assess_driver.cpp): the
// functional form of the VAR= covariates and proportional hazards (PH).
#pragma once

#include "frontend/ground/procedure_state.h"

void run_assess(ProcedureState* state);
