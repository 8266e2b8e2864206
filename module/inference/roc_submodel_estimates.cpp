/*
 * Runs the main fit's estimates table printer while a SubmodelView lends it the sub-model's
 * estimates and statuses, restored on return.
 */
#include "inference/roc_submodel_estimates.h"

#include "inference/fit_report_parts.h"

int32_t print_roc_parameter_estimates(ProcedureState* state, double* estimates_full, const double* covariance_full,
                                      char* effect_mask, char* parameter_status) {
  const SubmodelView view(&state->fit, estimates_full, effect_mask, parameter_status);
  return print_parameter_estimates(state, covariance_full, 0, 0);
}
