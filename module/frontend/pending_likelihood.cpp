// Placeholders for the piecewise-constant hazard evaluators, still to be
// built. Each ends the step with code 3000 and a message. Delete a
// placeholder when its evaluator lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"

void evaluate_piecewise_newton(ProcedureState*, double*) {
  end_step_feature_not_available("The piecewise-exponential likelihood");
}
void evaluate_piecewise_newton_cp(ProcedureState*, double*) {
  end_step_feature_not_available("The piecewise-exponential likelihood for counting-process input");
}
