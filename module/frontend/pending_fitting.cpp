// Placeholders for the maximum-likelihood fit and its Newton evaluators,
// still to be built. Each ends the step with code 3000 and a message naming
// what is missing. Delete a placeholder when its routine lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void check_start_singularity(ProcedureState*) {
  end_step_feature_not_available("The singularity check at the start vector");
}

int32_t fit_and_select(ProcedureState*, LoglikNewtonFn, LoglikNewtonFn, int32_t) {
  end_step_feature_not_available("The maximum-likelihood fit");
  return 1;
}

void evaluate_breslow_newton(ProcedureState*, double*) {
  end_step_feature_not_available("The BRESLOW likelihood");
}
void evaluate_breslow_newton_td(ProcedureState*, double*) {
  end_step_feature_not_available("The BRESLOW likelihood with time-dependent covariates");
}
void evaluate_efron_newton(ProcedureState*, double*) { end_step_feature_not_available("The EFRON likelihood"); }
void evaluate_efron_newton_td(ProcedureState*, double*) {
  end_step_feature_not_available("The EFRON likelihood with time-dependent covariates");
}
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
