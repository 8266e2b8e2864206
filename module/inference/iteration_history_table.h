// The iteration history of ITPRINT (iteration_history_table.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The table of the fit just made.
int32_t print_iteration_history(ProcedureState* state);
