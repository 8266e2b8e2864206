// Placeholders for the work the fit hands to parts still to be built. Each
// ends the step with code 3000 and a message naming what is missing.
// Delete a placeholder when its routine lands.
#include "fit/fit_routines.h"
#include "frontend/feature_not_available.h"

void write_risk_set_blocks(ProcedureState*, RiskSetBlockFile*) {
  end_step_feature_not_available("The blocked risk-set rows after a fit (COVS, EV, ZPH)");
}
void compute_sandwich_covariance(ProcedureState*) {
  end_step_feature_not_available("The robust sandwich covariance (COVS)");
}
void store_null_robust_information(ProcedureState*) { end_step_feature_not_available("The robust score test (COVS)"); }
void run_competing_risks_postfit(ProcedureState*) {
  end_step_feature_not_available("The competing-risks analysis after a fit");
}
void run_best_subsets(ProcedureState*, double*) { end_step_feature_not_available("SELECTION=SCORE"); }
