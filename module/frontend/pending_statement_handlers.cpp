// Placeholders for the statement handlers still to be built: the RANDOM,
// BAYES and BASELINE statements. Each ends the step with code 3000
// and a message naming what is missing. Delete a placeholder when its
// handler lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void process_random_statement(ProcedureState*) { end_step_feature_not_available("The RANDOM statement"); }

int32_t process_baseline_statement(ProcedureState*, StatementNode*, StatisticRequest**) {
  end_step_feature_not_available("The BASELINE statement");
  return 0;
}

void apply_bayes_options(ProcedureState*, StatementNode*) { end_step_feature_not_available("The BAYES statement"); }
