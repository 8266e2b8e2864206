// Placeholders for the competing-risks OUTPUT and BASELINE passes, still
// to be built. Each ends the step with
// code 3000 and a message. Delete a placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void run_baseline_cif(ProcedureState*) {
  end_step_feature_not_available("The cumulative incidence under EVENTCODE=");
}

void compute_observation_statistics_cr(ProcedureState*, int32_t) {
  end_step_feature_not_available("The OUTPUT statistics under EVENTCODE=");
}
