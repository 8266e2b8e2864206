// The design row of an observation the fit did not use, for the OUTPUT
// statistics that need only its covariates (XBETA, STDXBETA).
#pragma once

#include "frontend/procedure_state.h"

// The design row (p values into `row`) and the OFFSET value of the
// observation record, when its values allow one: false when a model
// variable or the OFFSET value is missing, when the row is invalid, or
// when programming statements compute the covariates (they are not run
// again for it).
bool unused_observation_row(ProcedureState* state, const double* record, double* row, double* offset);
