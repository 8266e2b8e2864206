// Placeholder for the censoring-weight tables of the competing-risks model,
// still to be built: it ends the step with code 3000 and a message. Delete
// it when the routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void install_event_time_hook(ProcedureState*) {
  end_step_feature_not_available("The censoring-weight tables (EVENTCODE=, EV, ZPH with TRANSFORM=KM)");
}
