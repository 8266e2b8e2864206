// Placeholders for the post-fit inference and diagnostics, still to be
// built. Each ends the step with code 3000 and a message naming what is
// missing. Delete a placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void fit_roc_model(ProcedureState*, RocModelNode*, int32_t) {
  end_step_feature_not_available("The ROC sub-model fits");
}
