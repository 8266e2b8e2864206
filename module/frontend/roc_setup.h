// The bridges that statement processing loads: the ROC analysis over the
// ROC statements' sub-model fits, and the alternative engine that takes
// the BY groups over.
#pragma once

#include "frontend/ground/procedure_state.h"

// A ROC statement makes Wald Type 3 tests the default. When the PROC
// statement asks for the ROC analysis and no feature of the step rules it
// out, the ROC settings, the parameter subset and the ROC bridge are made
// and the bridge is loaded; a bridge that is not present ends the step with
// 1012.
void set_up_roc_analysis(ProcedureState* state, StatementNode* first, const StatementNode* model,
                         bool has_roc_statement);

// Refuses the features the alternative engine does not support (3000),
// then makes and loads the engine bridge; a bridge that is not present
// ends the step with 1012.
void set_up_engine_bridge(ProcedureState* state, StatementNode* first);
