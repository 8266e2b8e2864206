// Placeholders for the Bayesian analyses, still to be built. Each ends the
// step with code 3000 and a message. Delete a placeholder when its analysis
// lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void run_bayes_piecewise_analysis(ProcedureState*) {
  end_step_feature_not_available("The Bayesian piecewise-exponential model");
}
