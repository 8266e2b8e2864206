// Placeholders for the parts of the output set-up still to be built: the
// Bayesian baseline sample data set and the post-fit store. Each ends the
// step with code 3000 and a message naming what is missing. Delete a
// placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

int32_t define_bayes_baseline_sample_data_set(ProcedureState*) {
  end_step_feature_not_available("The Bayesian baseline sample data set");
  return 1;
}

void store_fit_for_postfit(ProcedureState*) {
  end_step_feature_not_available("The store of the fit for post-fitting statements");
}
