// The work after a fit of the subdistribution hazard (EVENTCODE=)
// (competing_risks_postfit.cpp): the robust covariance and the score
// residuals.
#pragma once

#include "frontend/ground/procedure_state.h"

void run_competing_risks_postfit(ProcedureState* state);
