// The CONTRAST statements of a BY group's converged fit
// (contrast_statements.cpp): their rows, estimability, tests and tables.
#pragma once

#include "frontend/ground/procedure_state.h"

void run_contrast_statements(ProcedureState* state);
