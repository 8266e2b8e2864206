// The posterior sampling of the spline-baseline model: the random-walk
// Metropolis engine over all the model's parameters, from the maximum-
// likelihood estimate (the extra chains of the Gelman-Rubin diagnostic from
// it plus multiples of the standard errors), with the estimate's covariance
// as the start of the proposal, or from the INITIAL= rows, on the log
// posterior
//   log L(gamma, beta) - coefficient penalty(beta) - spline penalty(gamma),
// each penalty minus its prior's log density without constants (0 for a
// flat prior); a joint prior over both has one penalty of the whole
// vector. The covariance priors are factored before the chains start.
#include "bayes/models/spline/spline_chains.h"

#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/spline/spline_model.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "missing_values.h"

namespace {

const double* hazard_factor(const BayesSettings* bayes) {
  return bayes->hazard_prior != nullptr ? bayes->hazard_prior->cov_factor : nullptr;
}

}  // namespace

double evaluate_spline_log_posterior(ProcedureState* state, double* x) {
  const BayesSettings* bayes = state->settings.bayes;
  const SplineModel* m = spline_model_of(&state->settings);
  double log_likelihood = 0;
  // A point where the likelihood cannot be evaluated has no posterior value:
  // the engine does not move there.
  if (compute_spline_loglik(state, x, &log_likelihood, nullptr, nullptr) != 0)
    return make_missing_value(kMissingOrdinary);
  state->fit.log_likelihood = log_likelihood;
  if (joint_coefficient_prior(bayes->coeff_prior)) return log_likelihood - joint_prior_penalty(bayes, x, m->n_param);
  return log_likelihood - coefficient_prior_penalty(bayes, x + m->n_gamma, m->n_coef) -
         normal_hazard_penalty(bayes->hazard_prior, x, m->n_gamma, hazard_factor(bayes), m->work_slope);
}

int32_t start_spline_chains(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  SplineModel* m = spline_model_of(&state->settings);
  GroupArrays arrays(&state->ledger);
  char* mask = arrays.make<char>(std::max(m->n_param, 1), "the spline model's parameters");
  if (arrays.failed()) return 1;
  std::fill(mask, mask + m->n_param, '1');
  bayes->n_parms = m->n_param;
  bayes->parm_mask = mask;
  bayes->mle = m->estimate;
  bayes->sd = m->std_error;
  bayes->cov = m->covariance;
  if (factor_prior_covariances(state) != 0) return 1;
  return start_metropolis_chains(state, &evaluate_spline_log_posterior, m->n_gamma);
}
