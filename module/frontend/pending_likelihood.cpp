// Placeholders for the piecewise-constant hazard evaluators and the
// evaluator members still to be built. Each ends the step with code 3000 and a message. Delete a
// placeholder when its evaluator lands.
#include "frontend/feature_not_available.h"
#include "frontend/subsystem_routines.h"
#include "likelihood/pending_members.h"

void evaluate_piecewise_newton(ProcedureState*, double*) {
  end_step_feature_not_available("The piecewise-exponential likelihood");
}
void evaluate_piecewise_newton_cp(ProcedureState*, double*) {
  end_step_feature_not_available("The piecewise-exponential likelihood for counting-process input");
}

void evaluate_firth_value(ProcedureState*, double*, int32_t) {
  end_step_feature_not_available("The FIRTH value-only likelihood");
}
void evaluate_firth_value_td(ProcedureState*, double*, int32_t) {
  end_step_feature_not_available("The FIRTH value-only likelihood over per-event risk sets");
}
void evaluate_discrete_value(ProcedureState*, double*, int32_t) {
  end_step_feature_not_available("The DISCRETE value-only likelihood");
}
void evaluate_discrete_value_td(ProcedureState*, double*, int32_t) {
  end_step_feature_not_available("The DISCRETE value-only likelihood over per-event risk sets");
}
void evaluate_exact_value(ProcedureState*, double*, int32_t) {
  end_step_feature_not_available("The EXACT value-only likelihood");
}
void evaluate_exact_value_td(ProcedureState*, double*, int32_t) {
  end_step_feature_not_available("The EXACT value-only likelihood over per-event risk sets");
}
int32_t evaluate_firth_subset(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The FIRTH subset likelihood");
  return 0;
}
int32_t evaluate_firth_subset_td(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The FIRTH subset likelihood over per-event risk sets");
  return 0;
}
int32_t evaluate_discrete_subset(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The DISCRETE subset likelihood");
  return 0;
}
int32_t evaluate_discrete_subset_td(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The DISCRETE subset likelihood over per-event risk sets");
  return 0;
}
int32_t evaluate_exact_subset(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The EXACT subset likelihood");
  return 0;
}
int32_t evaluate_exact_subset_td(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The EXACT subset likelihood over per-event risk sets");
  return 0;
}
int32_t evaluate_discrete_random(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The DISCRETE random-effect likelihood");
  return 0;
}
int32_t evaluate_discrete_random_td(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The DISCRETE random-effect likelihood over per-event risk sets");
  return 0;
}
int32_t evaluate_exact_random(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The EXACT random-effect likelihood");
  return 0;
}
int32_t evaluate_exact_random_td(ProcedureState*, double*, double*, double*, double*) {
  end_step_feature_not_available("The EXACT random-effect likelihood over per-event risk sets");
  return 0;
}
