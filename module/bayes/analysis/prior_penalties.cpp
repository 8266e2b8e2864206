// The priors' penalties, each minus the log density without its
// normalising constant, and the log posterior log L - penalties that both
// samplers read.
//
// Coefficient prior, over the block b of the coefficients (forms 1 to 5)
// or of the whole vector (13, 14):
//   1: 0.5 tau sum b_j^2        2: 0.5 sum tau_j b_j^2
//   5: 0.5 sum tau_j (b_j - mu_j)^2
//   3, 13: 0.5 |z|^2, L z = b   4, 14: 0.5 |z|^2, L z = b - mu
// with L the lower Cholesky factor of the prior covariance. Hazard prior,
// over lambda_k (gamma forms) or alpha_k = log lambda_k (normal forms),
// a = shape, b = inverse scale:
//   0 improper: sum log lambda_k
//   1 gamma: b sum lambda_k - (a - 1) sum log lambda_k (2: the shapes a_k
//     and the common inverse scale c; 3: a_k and b_k per interval)
//   5, 6 autoregressive gamma, lambda_1 ~ G(a_1, b_1), lambda_k given
//     lambda_(k-1) ~ G(a_k, b_k / lambda_(k-1)): the first interval's gamma
//     term, then sum over k >= 2 of log lambda_k + r_k - a_k log r_k with
//     r_k = b_k lambda_k / lambda_(k-1)
//   11, 12, 13, 14, 15: the normal forms on the alphas, as 1, 2, 3, 4, 5
//     (normal_hazard_penalty).
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"
#include "packed_index.h"

namespace {

// A hazard below this is no point of the posterior: the log likelihood is
// not evaluated there.
constexpr double kSmallestHazard = 1e-10;

double sum_of_squares(const double* x, int32_t n) {
  double s = 0;
  for (int32_t j = 0; j < n; ++j) s += x[j] * x[j];
  return s;
}

double weighted_squares(const double* weights, const double* x, const double* mean, int32_t n) {
  double s = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double d = mean != nullptr ? x[j] - mean[j] : x[j];
    s += weights[j] * d * d;
  }
  return s;
}

// 0.5 |z|^2 with L z = x - mean, in `work` (n doubles).
double factored_square(const double* factor, const double* x, const double* mean, int32_t n, double* work) {
  for (int32_t j = 0; j < n; ++j) work[j] = mean != nullptr ? x[j] - mean[j] : x[j];
  forward_solve_packed(n, factor, work);
  return 0.5 * sum_of_squares(work, n);
}

double gamma_term(double lambda, double shape, double rate) { return rate * lambda - (shape - 1) * std::log(lambda); }

double autoregressive_gamma(const double* lambda, int32_t k, const double* shapes, const double* rates, double shape,
                            double rate) {
  const auto a = [&](int32_t i) { return shapes != nullptr ? shapes[i] : shape; };
  const auto b = [&](int32_t i) { return rates != nullptr ? rates[i] : rate; };
  double p = gamma_term(lambda[0], a(0), b(0));
  for (int32_t i = 1; i < k; ++i) {
    const double r = b(i) * lambda[i] / lambda[i - 1];
    p += std::log(lambda[i]) + r - a(i) * std::log(r);
  }
  return p;
}

}  // namespace

double coefficient_prior_penalty(const BayesSettings* bayes, const double* b, int32_t count) {
  const CoeffPriorSpec& prior = bayes->coeff_prior;
  if (const ZellnerPriorSpec* zellner = bayes->zellner)
    return 0.5 * zellner->tau * zellner_quadratic(zellner, b, count);
  switch (prior.form) {
    case kFormCommonPrecision:
      return 0.5 * prior.precision * sum_of_squares(b, count);
    case kFormPrecisions:
    case kFormPrecisionsMeans:
      return 0.5 * weighted_squares(prior.precisions, b, prior.mean, count);
    case kFormCovariance:
    case kFormCovarianceMeans:
      return factored_square(prior.cov_factor, b, prior.mean, count, prior.solve_work);
    default:
      return 0;
  }
}

bool joint_coefficient_prior(const CoeffPriorSpec& prior) {
  return prior.form == kFormJointCovariance || prior.form == kFormJointCovarianceMeans;
}

double joint_prior_penalty(const BayesSettings* bayes, const double* x, int32_t n) {
  const CoeffPriorSpec& prior = bayes->coeff_prior;
  return factored_square(prior.cov_factor, x, prior.mean, n, prior.solve_work);
}

double hazard_prior_penalty(const BayesSettings* bayes, const double* x) {
  const HazardPriorSpec* prior = bayes->hazard_prior;
  const int32_t k = bayes->interval_count;
  if (prior == nullptr || k == 0) return 0;
  const double a = prior->shape, b = prior->iscale;
  const double* shapes = prior->shape_vector;
  const double* rates = prior->iscale_vector;
  double p = 0;
  switch (prior->type) {
    case kHazardImproper:
      for (int32_t i = 0; i < k; ++i) p += std::log(x[i]);
      return p;
    case kHazardGamma:
      for (int32_t i = 0; i < k; ++i) p += gamma_term(x[i], a, b);
      return p;
    case kHazardGammaRelshape:
      for (int32_t i = 0; i < k; ++i) p += gamma_term(x[i], shapes[i], a);
      return p;
    case kHazardGammaInput:
      for (int32_t i = 0; i < k; ++i) p += gamma_term(x[i], shapes[i], rates[i]);
      return p;
    case kHazardArgammaInput:
      return autoregressive_gamma(x, k, shapes, rates, a, b);
    case kHazardArgamma:
      return autoregressive_gamma(x, k, nullptr, nullptr, a, b);
    default:
      return normal_hazard_penalty(prior, x, k, prior->cov_factor, prior->solve_work);
  }
}

void add_hazard_prior_gradient(const BayesSettings* bayes, const double* x, double* g) {
  const HazardPriorSpec* prior = bayes->hazard_prior;
  const int32_t k = bayes->interval_count;
  if (prior == nullptr || k == 0) return;
  const double a = prior->shape, b = prior->iscale;
  const double* shapes = prior->shape_vector;
  const double* rates = prior->iscale_vector;
  const auto gamma_slope = [&](int32_t i, double alpha, double beta) { g[i] += beta - (alpha - 1) / x[i]; };
  switch (prior->type) {
    case kHazardImproper:
      for (int32_t i = 0; i < k; ++i) g[i] += 1 / x[i];
      return;
    case kHazardGamma:
      for (int32_t i = 0; i < k; ++i) gamma_slope(i, a, b);
      return;
    case kHazardGammaRelshape:
      for (int32_t i = 0; i < k; ++i) gamma_slope(i, shapes[i], a);
      return;
    case kHazardGammaInput:
      for (int32_t i = 0; i < k; ++i) gamma_slope(i, shapes[i], rates[i]);
      return;
    case kHazardArgamma:
    case kHazardArgammaInput: {
      const bool own = prior->type == kHazardArgammaInput;
      const auto shape = [&](int32_t i) { return own ? shapes[i] : a; };
      const auto rate = [&](int32_t i) { return own ? rates[i] : b; };
      gamma_slope(0, shape(0), rate(0));
      for (int32_t i = 1; i < k; ++i) {
        const double r = rate(i) * x[i] / x[i - 1];
        g[i] += (1 - shape(i)) / x[i] + rate(i) / x[i - 1];
        g[i - 1] += (shape(i) - r) / x[i - 1];
      }
      return;
    }
    case kHazardNormalPrecision:
      for (int32_t i = 0; i < k; ++i) g[i] += b * x[i];
      return;
    case kHazardNormalPrecisions:
    case kHazardNormalPrecisionsMeans:
      for (int32_t i = 0; i < k; ++i)
        g[i] += rates[i] * (x[i] - (prior->type == kHazardNormalPrecisionsMeans ? shapes[i] : 0.0));
      return;
    case kHazardNormalCovariance:
    case kHazardNormalCovarianceMeans: {
      // M^-1 (x - mu) = L'^-1 L^-1 (x - mu).
      double* z = prior->solve_work;
      for (int32_t i = 0; i < k; ++i) z[i] = x[i] - (prior->type == kHazardNormalCovarianceMeans ? shapes[i] : 0.0);
      forward_solve_packed(k, prior->cov_factor, z);
      backward_solve_packed(k, prior->cov_factor, z);
      for (int32_t i = 0; i < k; ++i) g[i] += z[i];
      return;
    }
    default:
      return;
  }
}

bool hazards_in_support(const BayesSettings* bayes, const double* parameters) {
  if (!bayes->log_hazard)
    for (int32_t i = 0; i < bayes->interval_count; ++i)
      if (!(parameters[i] >= kSmallestHazard)) return false;
  return true;
}

double evaluate_log_posterior_at(ProcedureState* state, double* parameters) {
  if (!hazards_in_support(state->settings.bayes, parameters)) return make_missing_value(kMissingOrdinary);
  state->settings.bayes->loglik_value(state, parameters, 0);
  return log_posterior_from_likelihood(&state->settings, &state->data, &state->fit, parameters);
}

double log_posterior_from_likelihood(const StepSettings* settings, const PreparedData* data, const FitState* fit,
                                     const double* parameters) {
  const BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count, p = data->param_count;
  // A joint prior covers the interval parameters and the coefficients.
  if (joint_coefficient_prior(bayes->coeff_prior))
    return fit->log_likelihood - joint_prior_penalty(bayes, parameters, k + p);
  return fit->log_likelihood - coefficient_prior_penalty(bayes, parameters + k, p) -
         hazard_prior_penalty(bayes, parameters);
}

int32_t check_prior_covariance(ProcedureState* state, double* cov, int32_t n, const BayesDataSet* input) {
  for (int32_t i = 0; i < n; ++i) {
    if (cholesky_append_row(i, cov, state->settings.singular) >= state->settings.singular) continue;
    write_data_set_message(kMessagePriorCovNotPositiveDefinite, input);
    raise_completion_code(&state->ledger, kCodeDataProblem);
    return 1;
  }
  return 0;
}

int32_t factor_prior_covariances(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  CoeffPriorSpec& prior = bayes->coeff_prior;
  const int32_t k = baseline_names(bayes).count, n = bayes->n_parms;
  if (prior.form == kFormCovariance || prior.form == kFormCovarianceMeans)
    if (check_prior_covariance(state, prior.cov_factor, n - k, prior.prior_input) != 0) return 1;
  if (joint_coefficient_prior(prior))
    if (check_prior_covariance(state, prior.cov_factor, n, prior.prior_input) != 0) return 1;
  HazardPriorSpec* hazard = bayes->hazard_prior;
  if (hazard != nullptr && (hazard->type == kHazardNormalCovariance || hazard->type == kHazardNormalCovarianceMeans)) {
    const BayesDataSet* input = hazard->input != nullptr ? hazard->input : prior.prior_input;
    if (check_prior_covariance(state, hazard->cov_factor, k, input) != 0) return 1;
  }
  return 0;
}
