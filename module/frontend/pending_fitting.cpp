// Placeholders for the Newton evaluators still to be built. Each ends the
// step with code 3000 and a message naming what is missing. Delete a
// placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void evaluate_discrete_newton(ProcedureState*, double*) {
  end_step_feature_not_available("The DISCRETE likelihood");
}
void evaluate_discrete_newton_td(ProcedureState*, double*) {
  end_step_feature_not_available("The DISCRETE likelihood with time-dependent covariates");
}
void evaluate_exact_newton(ProcedureState*, double*) { end_step_feature_not_available("The EXACT likelihood"); }
void evaluate_exact_newton_td(ProcedureState*, double*) {
  end_step_feature_not_available("The EXACT likelihood with time-dependent covariates");
}
