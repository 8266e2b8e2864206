// The MODEL statement: the model of the step. Builds and levelizes the
// design, binds the response, reads every fitting, selection and test
// option into the ProcedureState with their defaults and conflict rules,
// and sets up the work of the fit.
#pragma once

#include "frontend/ground/procedure_state.h"

// Ends the step through the host on a fatal condition; warnings raise the
// completion code.
void process_model_statement(ProcedureState* state, StatementNode* node);
