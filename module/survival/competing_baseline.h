// The cumulative incidence curves of BASELINE and PLOTS=CIF under
// EVENTCODE= (competing_baseline.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

void run_baseline_cif(ProcedureState* state);
