// The tables of a fit (fit_results_report.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The complete report (mode 1), the fit statistics and global tests only
// (mode 2), or what follows them (mode 0); the HAZARDRATIO tables.
int32_t print_fit_results(ProcedureState* state, int32_t mode);
