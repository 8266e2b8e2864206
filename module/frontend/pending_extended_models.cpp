// Placeholder for the frailty model, still to be built: it ends the step
// with code 3000 and a message. Delete it when the routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

int32_t fit_frailty_model(ProcedureState*) {
  end_step_feature_not_available("The shared-frailty model (RANDOM)");
  return 1;
}
