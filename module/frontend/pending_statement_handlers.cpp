// Placeholder for the statement handler still to be built: the BAYES
// statement. It ends the step with code 3000 and a message naming what is
// missing. Delete it when its handler lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void apply_bayes_options(ProcedureState*, StatementNode*) { end_step_feature_not_available("The BAYES statement"); }
