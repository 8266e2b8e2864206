// The spline-baseline analysis's OUTEST= rows (spline_outputs.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// The PARMS row and, with COVOUT, the COV rows of the group's fit.
void write_spline_outest_rows(ProcedureState* state);
