// Statement processing: turns the step's statements into a filled
// ProcedureState. It creates the step pools and the output manager,
// registers the termination handler, has the host create the
// programming-statement workspace and parse the step with the module's
// grammar, walks the parsed statements through their handlers with the
// first-only and order rules, binds the model variables, drops the requests
// that cannot run with the rest of the step and loads the ROC and
// alternative-engine bridges. Statement errors end the step here, so the
// driver only ever sees valid statements.
#pragma once

#include "frontend/ground/procedure_state.h"

void process_statements(ProcedureState* state);
