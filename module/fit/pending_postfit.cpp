// Placeholders for the work the fit hands to parts still to be built. Each
// ends the step with code 3000 and a message naming what is missing.
// Delete a placeholder when its routine lands.
#include "fit/fit_routines.h"
#include "frontend/feature_not_available.h"

void run_competing_risks_postfit(ProcedureState*) {
  end_step_feature_not_available("The competing-risks analysis after a fit");
}
