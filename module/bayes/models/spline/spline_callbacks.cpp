// The optimizer's view of the spline-baseline model: the optimizer
// minimises minus the log likelihood, so the objective slots receive -log L
// and the gradient -score; the observed information is already the Hessian
// of -log L. A point where a guard of the likelihood fires is unusable (-1):
// the optimizer steps back from it.
#include <algorithm>

#include "bayes/models/spline/spline_model.h"
#include "optimizer_records.h"

namespace {

constexpr int32_t kUnusablePoint = -1;

ProcedureState* state_of(const OptimizerHandle* handle) {
  return static_cast<ProcedureState*>(handle->results->problem->user_pointer);
}

int32_t settle(OptimizerHandle* handle, int32_t status, double log_likelihood) {
  OptimizerResults* r = handle->results;
  r->problem->objective = r->iteration->objective = -log_likelihood;
  ++r->iteration->objective_calls;
  return status != 0 ? kUnusablePoint : 0;
}

void negate(double* v, int32_t n) { std::transform(v, v + n, v, [](double x) { return -x; }); }

}  // namespace

int32_t evaluate_spline_objective(OptimizerHandle* handle) {
  double value = 0;
  const int32_t status = compute_spline_loglik(state_of(handle), handle->results->iteration->point, &value,
                                               nullptr, nullptr);
  return settle(handle, status, value);
}

int32_t evaluate_spline_gradient(OptimizerHandle* handle) {
  OptimizerResults* r = handle->results;
  double value = 0;
  const int32_t status = compute_spline_loglik(state_of(handle), r->iteration->point, &value, r->problem->gradient,
                                               nullptr);
  negate(r->problem->gradient, r->problem->size);
  ++r->iteration->gradient_calls;
  return settle(handle, status, value);
}

int32_t evaluate_spline_hessian(OptimizerHandle* handle) {
  OptimizerResults* r = handle->results;
  double value = 0;
  const int32_t status = compute_spline_loglik(state_of(handle), r->iteration->point, &value, r->problem->gradient,
                                               r->matrix->packed);
  negate(r->problem->gradient, r->problem->size);
  ++r->iteration->gradient_calls;
  ++r->iteration->hessian_calls;
  return settle(handle, status, value);
}
