// The normal prior of the baseline parameters: the spline-baseline model's
// spline parameters gamma_1 .. gamma_K (PRIOR=NORMAL of SPLINE) or the
// piecewise model's log hazards: zero means with one precision 1/VAR=
// (type 11), the precisions 1/(RELVAR= x the maximum-likelihood variance)
// (type 12), or the INPUT= data set's precisions (12, 15 with means) or
// covariance (13, 14 with means), read under the baselines' rules; without
// a prior record the parameters are uniform (type 10). Its penalty, minus
// the log density without constants:
//   11: 0.5 w sum g_k^2,  12: 0.5 sum w_k g_k^2,  15: 0.5 sum w_k (g_k - mu_k)^2,
//   13, 14: 0.5 |L^-1 (g - mu)|^2 for the covariance M = L L' (mu = 0 for 13).
#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/normal_prior_input.h"
#include "dataprep/group_arrays.h"
#include "numeric/packed_kernels.h"

namespace {

// The INPUT= data set's prior over the k baseline parameters, each bound
// at its own place.
int32_t read_input_prior(StepLedger* ledger, StepSettings* settings, HazardPriorSpec* prior) {
  const BaselineNames baseline = baseline_names(settings->bayes);
  const int32_t k = baseline.count;
  GroupArrays arrays(ledger);
  auto* places = arrays.make<int32_t>(k, "the baseline parameters' prior");
  if (arrays.failed()) return 1;
  for (int32_t i = 0; i < k; ++i) places[i] = i;
  NormalPriorBlock block{};
  if (read_normal_prior(ledger, settings, prior->input, {k, places, baseline.names, nullptr}, kRulesBaseline, &block) !=
      0)
    return 1;
  const bool means = block.mean != nullptr;
  prior->shape_vector = block.mean;
  prior->iscale_vector = block.precisions;
  prior->cov_factor = block.cov;
  prior->solve_work = block.work;
  if (block.precisions != nullptr)
    prior->type = means ? kHazardNormalPrecisionsMeans : kHazardNormalPrecisions;
  else
    prior->type = means ? kHazardNormalCovarianceMeans : kHazardNormalCovariance;
  return 0;
}

}  // namespace

int32_t setup_normal_hazard_prior(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  HazardPriorSpec* prior = bayes->hazard_prior;
  const int32_t k = bayes->interval_count > 0 ? bayes->interval_count : bayes->spline_count + 1;
  switch (prior->normal_kind) {
    case kNormalVar:
      prior->iscale = precision_of_variance(prior->shape);
      prior->type = kHazardNormalPrecision;
      return 0;
    case kNormalRelvar: {
      GroupArrays arrays(&state->ledger);
      prior->iscale_vector = arrays.make<double>(k, "the baseline parameters' prior precisions");
      if (arrays.failed()) return 1;
      for (int32_t j = 0; j < k; ++j)
        prior->iscale_vector[j] = precision_of_variance(prior->shape * bayes->sd[j] * bayes->sd[j]);
      prior->shape_vector = nullptr;
      prior->type = kHazardNormalPrecisions;
      return 0;
    }
    case kNormalInput: return read_input_prior(&state->ledger, &state->settings, prior);
    default: return 0;
  }
}

double normal_hazard_penalty(const HazardPriorSpec* prior, const double* g, int32_t k, const double* factor,
                             double* work) {
  if (prior == nullptr) return 0;
  const double* mu = prior->shape_vector;
  double sum = 0;
  switch (prior->type) {
    case kHazardNormalPrecision:
      for (int32_t j = 0; j < k; ++j) sum += g[j] * g[j];
      return 0.5 * prior->iscale * sum;
    case kHazardNormalPrecisions:
      for (int32_t j = 0; j < k; ++j) sum += prior->iscale_vector[j] * g[j] * g[j];
      return 0.5 * sum;
    case kHazardNormalPrecisionsMeans:
      for (int32_t j = 0; j < k; ++j) sum += prior->iscale_vector[j] * (g[j] - mu[j]) * (g[j] - mu[j]);
      return 0.5 * sum;
    case kHazardNormalCovariance:
    case kHazardNormalCovarianceMeans:
      for (int32_t j = 0; j < k; ++j) work[j] = g[j] - (prior->type == kHazardNormalCovarianceMeans ? mu[j] : 0.0);
      forward_solve_packed(k, factor, work);
      for (int32_t j = 0; j < k; ++j) sum += work[j] * work[j];
      return 0.5 * sum;
    default: return 0;
  }
}
