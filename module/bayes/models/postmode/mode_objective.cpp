// The negative log posterior that the posterior-mode search of the Zellner
// prior minimises, and its gradient. At the point x = (the J interval parameters, the m' subset
// coefficients beta, log Tau when Tau is random):
//   P(x) = log L(x) + Z(x) - H(x),
//   Z = -tau q / 2 with q = beta'A beta, A = X'X over the subset;
//       with a random Tau, tau = e^theta and Z gains
//       -iscale tau + (shape + m'/2) theta: the gamma density of tau and
//       the Jacobian of theta = log tau;
//   H = the hazard prior's negative log density without constants
//       (hazard_prior_penalty, whose covariance forms read the factor the
//       analysis has made of the prior covariance).
// The gradient of P in beta is the score - tau A beta; in theta it is
// shape + m'/2 - (iscale + q/2) tau; in the interval parameters the score
// less the hazard prior's derivatives (add_hazard_prior_gradient). The optimizer minimises: the callbacks
// hand it -P and -grad P.
#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/postmode/posterior_mode.h"
#include "frontend/ground/bayes_settings.h"
#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "optimizer_records.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

ProcedureState* state_of(const OptimizerHandle* handle) {
  return static_cast<ProcedureState*>(handle->results->problem->user_pointer);
}

// The Zellner prior's tau at the point, and the log density terms of a
// random tau (0 for a fixed one).
struct TauTerms {
  double tau;
  double log_density;
};

TauTerms tau_terms(const ZellnerPriorSpec* z, const double* x, int32_t subset_count) {
  if (!z->random_tau) return {z->g, 0.0};
  const double theta = x[subset_count];
  const double tau = trap_exp(theta);
  return {tau, -z->gamma_iscale * tau + (z->gamma_shape + 0.5 * subset_count) * theta};
}

int32_t settle(OptimizerHandle* handle, double log_posterior) {
  OptimizerResults* r = handle->results;
  r->problem->objective = r->iteration->objective = -log_posterior;
  ++r->iteration->objective_calls;
  return 0;
}

}  // namespace

int32_t evaluate_mode_objective(OptimizerHandle* handle) {
  ProcedureState* state = state_of(handle);
  const BayesSettings* bayes = state->settings.bayes;
  const int32_t j = bayes->interval_count, m = state->fit.parameter_subset->count;
  double* x = handle->results->iteration->point;
  double v = 0;
  if (const int32_t status = state->fit.loglik_subset(state, x, &v, nullptr, nullptr); status != 0) return status;
  if (const ZellnerPriorSpec* z = bayes->zellner) {
    const double* beta = x + j;
    double q = 0;
    quadratic_form(m, z->xtx, beta, 1, &q, z->work, 1);
    const TauTerms t = tau_terms(z, beta, m);
    v += t.log_density - 0.5 * q * t.tau;
  }
  v -= hazard_prior_penalty(bayes, x);
  return settle(handle, v);
}

int32_t evaluate_mode_gradient(OptimizerHandle* handle) {
  ProcedureState* state = state_of(handle);
  const BayesSettings* bayes = state->settings.bayes;
  const int32_t j = bayes->interval_count, m = state->fit.parameter_subset->count, n = handle->results->problem->size;
  double* x = handle->results->iteration->point;
  double* g = handle->results->problem->gradient;
  std::fill(g, g + n, 0.0);
  double v = 0;
  if (const int32_t status = state->fit.loglik_subset(state, x, &v, g, nullptr); status != 0) return status;
  if (const ZellnerPriorSpec* z = bayes->zellner) {
    const double* beta = x + j;
    double* w = z->work;
    for (int32_t i = 0; i < m; ++i) w[i] = packed_row_dot(z->xtx + packed_index(i, 0), i, beta, m);
    const double q = dot_product(w, beta, m);
    const TauTerms t = tau_terms(z, beta, m);
    if (z->random_tau) g[j + m] = z->gamma_shape + 0.5 * m - (z->gamma_iscale + 0.5 * q) * t.tau;
    v += t.log_density - 0.5 * q * t.tau;
    for (int32_t i = 0; i < m; ++i) g[j + i] -= t.tau * w[i];
  }
  v -= hazard_prior_penalty(bayes, x);
  for (int32_t i = 0; i < n; ++i) g[i] = -g[i];
  add_hazard_prior_gradient(bayes, x, g);
  ++handle->results->iteration->gradient_calls;
  return settle(handle, v);
}
