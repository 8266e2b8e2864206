// Placeholders for the output set-up, the per-group data summaries and the
// post-fit store, still to be built. Each ends the step with code 3000 and
// a message naming what is missing. Delete a placeholder when its routine
// lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void setup_output(ProcedureState*) { end_step_feature_not_available("The output set-up of the step"); }

void print_data_summaries(ProcedureState*) { end_step_feature_not_available("The data summaries"); }

void print_descriptive_statistics(ProcedureState*) {
  end_step_feature_not_available("The descriptive statistics (SIMPLE)");
}

void store_fit_for_postfit(ProcedureState*) {
  end_step_feature_not_available("The store of the fit for post-fitting statements");
}
