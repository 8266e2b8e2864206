// Placeholder for the competing-risks model, still to be built: it ends
// the step with code 3000 and a message. Delete it when the routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void compute_competing_risks_loglik(ProcedureState*, double*) {
  end_step_feature_not_available("The competing-risks model (EVENTCODE=)");
}
