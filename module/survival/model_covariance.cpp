/*
 * Copies the packed lower triangle, entry (i, j) at i(i + 1)/2 + j, and zeroes each entry whose
 * row or column parameter is excluded.
 */
#include "survival/model_covariance.h"

#include <algorithm>

void model_restricted_covariance(const ProcedureState* state, double* v) {
  const int32_t p = state->param_count;
  std::copy(state->covariance, state->covariance + static_cast<int64_t>(p) * (p + 1) / 2, v);
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j)
      if (!parameter_in_model(state, i) || !parameter_in_model(state, j)) v[j + static_cast<int64_t>(i) * (i + 1) / 2] = 0.0;
}
