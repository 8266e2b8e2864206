// Placeholder for the binding of the BAYES statement's input data sets,
// still to be built: it ends the step with code 3000 and a message. Delete
// it when the routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

int32_t bind_bayes_inputs(ProcedureState*) {
  end_step_feature_not_available("The input data sets of the BAYES statement");
  return 1;
}
