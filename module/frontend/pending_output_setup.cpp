// Placeholder for the part of the output set-up still to be built: the
// Bayesian baseline sample data set. It ends the step with code 3000 and a
// message naming what is missing. Delete the placeholder when its routine
// lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

int32_t define_bayes_baseline_sample_data_set(ProcedureState*) {
  end_step_feature_not_available("The Bayesian baseline sample data set");
  return 1;
}
