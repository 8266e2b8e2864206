// The penalised objective of the inner fit and its derivatives, for the
// optimizer, which minimises: with s the score and I the information of
// the log partial likelihood l (the evaluator's gradient and packed
// matrix),
//   F = P(w)/theta - l
//   GAMMA:     dF/dw_i = (e^w_i - 1)/theta - s_i,  d2F/dw_i^2 = I_ii + e^w_i/theta
//   LOGNORMAL: dF/dw_i = w_i/theta - s_i,          d2F/dw_i^2 = I_ii + 1/theta
//   dF/dbeta_j = -s_j, and every other second derivative is I's.
#include <algorithm>
#include <cmath>

#include "extmodels/frailty_fit.h"
#include "likelihood/derivative_block.h"
#include "optimizer_records.h"
#include "packed_index.h"

namespace {

// e^w is taken up to this argument; above it the square root of the
// largest double stands for it, so that sums of e^w and their products with
// 1/theta stay finite.
constexpr double kLargestExpArgument = 709.782712893384;
constexpr double kExpCap = 1.3407807929942596e154;

double guarded_exp(double w) { return w <= kLargestExpArgument ? std::exp(w) : kExpCap; }

ProcedureState* state_of(OptimizerHandle* handle) {
  return static_cast<ProcedureState*>(handle->results->problem->user_pointer);
}

// The penalty P(w) of the q frailties.
double penalty(const RandomEffectSpec* spec, const double* w) {
  double sum = 0;
  for (int32_t i = 0; i < spec->frailty_count; ++i)
    sum += spec->distribution == kFrailtyGamma ? guarded_exp(w[i]) - w[i] : 0.5 * w[i] * w[i];
  return sum;
}

// The packed Hessian's elements an evaluation adds to, cleared: all of
// them, or, when the likelihood gives the frailties' block in its low-rank
// form, the fixed effects' block, the coupling rows and the diagonal.
void clear_hessian(const FitState* fit, int32_t p, int32_t n, double* hessian) {
  if (fit->frailty_rank_terms == nullptr) {
    std::fill(hessian, hessian + packed_triangle_count(n), 0.0);
    return;
  }
  std::fill(hessian, hessian + packed_triangle_count(p), 0.0);
  for (int32_t i = p; i < n; ++i) {
    std::fill_n(hessian + packed_triangle_count(i), p, 0.0);
    hessian[packed_diagonal_index(i)] = 0.0;
  }
}

// Evaluates at the optimizer's point, with its call counts.
int32_t evaluate(OptimizerHandle* handle, double* gradient, double* hessian) {
  ProcedureState* state = state_of(handle);
  double f = 0;
  const int32_t status = evaluate_penalised_objective(state, handle->results->iteration->point, &f, gradient, hessian);
  handle->results->problem->objective = f;
  handle->results->iteration->objective = f;
  ++handle->results->iteration->objective_calls;
  if (gradient != nullptr) ++handle->results->iteration->gradient_calls;
  if (hessian != nullptr) ++handle->results->iteration->hessian_calls;
  return status;
}

}  // namespace

double frailty_curvature(const RandomEffectSpec* spec, double w) {
  return (spec->distribution == kFrailtyGamma ? guarded_exp(w) : 1.0) * spec->inv_theta;
}

int32_t evaluate_penalised_objective(ProcedureState* state, const double* x, double* value, double* gradient,
                                     double* hessian) {
  const RandomEffectSpec* spec = state->settings.random_spec;
  note_frailty_fit_progress(&state->ledger, &state->settings);
  const int32_t p = spec->fixed_count, q = spec->frailty_count, n = p + q;
  if (gradient != nullptr) std::fill(gradient, gradient + n, 0.0);
  if (hessian != nullptr) clear_hessian(&state->fit, p, n, hessian);
  double l = 0;
  const int32_t status = state->fit.loglik_random(state, const_cast<double*>(x), &l, gradient, hessian);
  const double* w = x + p;
  *value = penalty(spec, w) * spec->inv_theta - l;
  if (gradient == nullptr) return status;
  for (int32_t j = 0; j < n; ++j) gradient[j] = -gradient[j];
  for (int32_t i = 0; i < q; ++i) {
    const double slope = spec->distribution == kFrailtyGamma ? guarded_exp(w[i]) - 1.0 : w[i];
    gradient[p + i] += slope * spec->inv_theta;
  }
  if (hessian == nullptr) return status;
  for (int32_t i = 0; i < q; ++i) hessian[packed_diagonal_index(p + i)] += frailty_curvature(spec, w[i]);
  return status;
}

int32_t compute_frailty_objective(OptimizerHandle* handle) { return evaluate(handle, nullptr, nullptr); }

int32_t compute_frailty_gradient(OptimizerHandle* handle) {
  return evaluate(handle, handle->results->problem->gradient, nullptr);
}

int32_t compute_frailty_hessian(OptimizerHandle* handle) {
  return evaluate(handle, handle->results->problem->gradient, handle->results->matrix->packed);
}
