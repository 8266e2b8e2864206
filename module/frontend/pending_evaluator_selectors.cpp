// Placeholders for the selectors of the likelihood evaluator families,
// still to be built. Each ends the step with code 3000 and a message.
// Delete a placeholder when its selector lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void select_loglik_value(ProcedureState*) {
  end_step_feature_not_available("The value-only likelihood of profile-likelihood limits");
}
void select_loglik_subset(ProcedureState*) {
  end_step_feature_not_available("The likelihood of restricted refits");
}
void select_loglik_random(ProcedureState*) {
  end_step_feature_not_available("The likelihood with random effects");
}
