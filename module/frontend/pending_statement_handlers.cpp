// Placeholders for the statement handlers still to be built: the RANDOM
// and BAYES statements. Each ends the step with code 3000 and a message
// naming what is missing. Delete a placeholder when its handler lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void process_random_statement(ProcedureState*) { end_step_feature_not_available("The RANDOM statement"); }

void apply_bayes_options(ProcedureState*, StatementNode*) { end_step_feature_not_available("The BAYES statement"); }
