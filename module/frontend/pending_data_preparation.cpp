// Placeholder for the special pass of the data preparation still to be
// built: the spline-baseline model's knots. It ends the step with code 3000
// and a message naming what is missing. Delete the placeholder when its
// pass lands.
#include "dataprep/special_passes.h"
#include "frontend/feature_not_available.h"

int32_t run_knot_selection_pass(ProcedureState*, HostPool*, StratumNode*, double, int32_t) {
  end_step_feature_not_available("The knots of the spline-baseline BAYES model");
  return 1;
}
