// The coefficient prior of the Bayesian analyses, once per BY group: flat
// (form 0), independent normal with zero means and one precision 1/VAR=
// (form 1), or with the precisions 1/(RELVAR= x the maximum-likelihood
// variance) (form 2); its penalty, minus the log density without
// constants,
//   form 1: 0.5 tau sum b_j^2,  form 2: 0.5 sum tau_j b_j^2
// (or the Zellner prior's, zellner_prior.cpp);
// and the log posterior log L(b) - penalty(b) that both samplers read.
//
// The RELVAR= precisions live in a block of their own in the group pool,
// so that no likelihood evaluation can overwrite them while the samplers
// run.
#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "dataprep/group_arrays.h"

namespace {

// A variance below this (the square root of the smallest normal double)
// gives the precision of its reciprocal, so that no precision overflows.
constexpr double kSmallestVariance = 1.491668147e-154;
constexpr double kLargestPrecision = 6.703903961555868e153;

}  // namespace

double precision_of_variance(double variance) {
  return variance > kSmallestVariance ? 1 / variance : kLargestPrecision;
}

int32_t setup_coeff_prior(ProcedureState* state, const double* sd, int32_t count) {
  BayesSettings* bayes = state->bayes;
  CoeffPriorSpec& prior = bayes->coeff_prior;
  prior.joint = 0;
  switch (prior.request) {
    case kCoeffPriorVariance:
      prior.precision = precision_of_variance(prior.variance);
      prior.form = kFormCommonPrecision;
      return 0;
    case kCoeffPriorRelative: {
      GroupArrays arrays(state);
      prior.precisions = arrays.make<double>(std::max(count, 1), "the prior precisions");
      if (arrays.failed()) return 1;
      for (int32_t j = 0; j < count; ++j) prior.precisions[j] = precision_of_variance(prior.variance * sd[j] * sd[j]);
      prior.mean = nullptr;
      prior.form = kFormPrecisions;
      return 0;
    }
    default: prior.form = kFormFlat; return 0;
  }
}

int32_t setup_cox_coeff_prior(ProcedureState* state) {
  return setup_coeff_prior(state, state->bayes->sd, state->param_count);
}

double coefficient_prior_penalty(const BayesSettings* bayes, const double* b, int32_t count) {
  const CoeffPriorSpec& prior = bayes->coeff_prior;
  if (const ZellnerPriorSpec* zellner = bayes->zellner) return 0.5 * zellner->tau * zellner_quadratic(zellner, b, count);
  double penalty = 0;
  switch (prior.form) {
    case kFormCommonPrecision:
      for (int32_t j = 0; j < count; ++j) penalty += b[j] * b[j];
      return 0.5 * prior.precision * penalty;
    case kFormPrecisions:
      for (int32_t j = 0; j < count; ++j) penalty += prior.precisions[j] * b[j] * b[j];
      return 0.5 * penalty;
    case kFormPrecisionsMeans:
      for (int32_t j = 0; j < count; ++j) penalty += prior.precisions[j] * (b[j] - prior.mean[j]) * (b[j] - prior.mean[j]);
      return 0.5 * penalty;
    default: return 0;
  }
}

double evaluate_log_posterior_at(ProcedureState* state, double* parameters) {
  BayesSettings* bayes = state->bayes;
  const int32_t k = bayes->interval_count;
  bayes->loglik_value(state, parameters + k, 0);
  return state->log_likelihood - coefficient_prior_penalty(bayes, parameters + k, state->param_count);
}
