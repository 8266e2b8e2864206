// Placeholder for the part of the effects and design library still to be
// built: the containment relations of the model effects that effect
// selection follows. It ends the step with code 3000 and a message naming
// what is missing. Delete it when the routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

int32_t build_effect_hierarchy(EffectHierarchyRequest*) {
  end_step_feature_not_available("The effect hierarchy of SELECTION=FORWARD, BACKWARD and STEPWISE");
  return -2;
}
