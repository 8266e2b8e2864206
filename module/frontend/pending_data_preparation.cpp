// Placeholder for the special pass of the data preparation, still to be
// built. It ends the step with code 3000 and a message naming what is
// missing. Delete the placeholder when its pass lands.
#include "dataprep/special_passes.h"
#include "frontend/feature_not_available.h"

int32_t run_piecewise_data_pass(ProcedureState*) {
  end_step_feature_not_available("The intervals of the piecewise-exponential BAYES model");
  return 1;
}
