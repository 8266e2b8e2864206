// The RANDOM statement (random_statement.cpp): its settings and the design
// of its random effect, levelized over the input like the model's.
#pragma once

#include "frontend/ground/procedure_state.h"

// Processed from within the MODEL statement, once the model's design is
// levelized.
void process_random_statement(ProcedureState* state);
