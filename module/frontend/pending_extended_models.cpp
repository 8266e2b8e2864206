// Placeholders for the competing-risks and frailty models, still to be
// built. Each ends the step with code 3000 and a message. Delete a
// placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void compute_competing_risks_loglik(ProcedureState*, double*) {
  end_step_feature_not_available("The competing-risks model (EVENTCODE=)");
}

int32_t fit_frailty_model(ProcedureState*) {
  end_step_feature_not_available("The shared-frailty model (RANDOM)");
  return 1;
}
