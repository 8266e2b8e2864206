// Placeholder for the tables of the constructed effects (EFFECT
// statements), still to be built: it ends the step with code 3000 and a
// message. Delete it when the routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void write_constructed_effect_tables(HostObject*, DesignModel*) {
  end_step_feature_not_available("The constructed-effect tables");
}
