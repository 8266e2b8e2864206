// The explained variation of the EV option (explained_variation.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

void compute_explained_variation(ProcedureState* state);
