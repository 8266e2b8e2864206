// Placeholders for the observation record with the binding of the input
// variables, and for the INEST= data set, still to be built. Each ends the
// step with code 3000 and a message naming what is missing. Delete a
// placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void layout_observation_record(ProcedureState*) {
  end_step_feature_not_available("The observation record and the binding of the input variables");
}

void bind_inest_data_set(ProcedureState*) { end_step_feature_not_available("The INEST= data set"); }
