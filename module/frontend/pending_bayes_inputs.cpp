// Placeholder for the binding of the BAYES statement's INITIAL= data set,
// still to be built: a step that names one ends with code 3000 and a
// message. Delete it when the binding lands.
#include "frontend/feature_not_available.h"
#include "frontend/statement_requests.h"
#include "frontend/subsystem_routines.h"

int32_t bind_bayes_data_sets(ProcedureState* state) {
  if (state->bayes->initial_data != nullptr)
    end_step_feature_not_available("The INITIAL= data set of the BAYES statement");
  return 0;
}
