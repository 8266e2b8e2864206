// Placeholder for the per-group data preparation, still to be built: it
// ends the step with code 3000 and a message. Delete it when the data
// preparation lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

int32_t prepare_by_group(ProcedureState*) {
  end_step_feature_not_available("The data preparation of a BY group");
  return 1;
}
