// Placeholders for the tables of the fit-results report still to be built.
// Each ends the step with code 3000 and a message naming what is missing.
// Delete a placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "inference/fit_report_parts.h"

void print_type3_wald_general(ProcedureState*, const double*, int32_t, int32_t) {
  end_step_feature_not_available("The Type 3 Wald tests");
}
void run_type3_refit_tests_general(ProcedureState*) {
  end_step_feature_not_available("The Type 3 likelihood-ratio and score tests");
}
