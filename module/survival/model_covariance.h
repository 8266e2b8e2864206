// V, the covariance the survival estimates use: the fit's packed covariance
// of the estimates with the rows and columns of the parameters outside the
// final model set to 0, so that those parameters add nothing to any
// standard error. It is written into the caller's copy; the fit's own
// matrix, which later analyses of the group read, is left as it is.
#pragma once

#include "frontend/procedure_state.h"

inline bool parameter_in_model(const ProcedureState* state, int32_t j) {
  return state->param_status == nullptr || state->param_status[j] < '2';
}

// `v` holds p(p + 1)/2 doubles, p = param_count.
void model_restricted_covariance(const ProcedureState* state, double* v);
