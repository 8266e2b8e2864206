// The coefficient prior of the Bayesian analyses, once per BY group: flat
// (form 0), independent normal with zero means and one precision 1/VAR=
// (form 1), with the precisions 1/(RELVAR= x the maximum-likelihood
// variance) (form 2), or read from an
// INPUT= data set: its precisions (forms 2 and 5) or its covariance (forms
// 3 and 4), with or without means. When the INPUT= data set is also the
// baseline parameters' normal prior (the log hazards' or the spline
// parameters'), its rows cover them first: a covariance whose baseline/
// coefficient block is not zero stays one joint prior over the whole
// vector (forms 13 and 14); otherwise the prior splits into a prior of the
// baseline parameters and one of the coefficients.
// (The Zellner prior has a file of its own, zellner_prior.cpp.)
//
// Every vector and matrix lives in a block of its own in the group pool,
// so that no likelihood evaluation can overwrite them while the samplers
// run.
#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/normal_prior_input.h"
#include "dataprep/group_arrays.h"
#include "packed_index.h"

namespace {

// A variance below this (the square root of the smallest normal double)
// gives the precision of its reciprocal, so that no precision overflows.
constexpr double kSmallestVariance = 1.491668147e-154;
constexpr double kLargestPrecision = 6.703903961555868e153;

// The INPUT= prior's block: the baseline parameters (with a joint prior),
// then the group's coefficients, each at its place among the bound names.
bool input_layout(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                  const CoeffPriorParameters& parameters, NormalPriorLayout* layout) {
  const BayesDataSet* set = settings->bayes->coeff_prior.prior_input;
  const int32_t g = parameters.baseline_count, p = parameters.count, m = g + p;
  GroupArrays arrays(ledger);
  auto* places = arrays.make<int32_t>(std::max(m, 1), "the prior's parameters");
  auto* names = arrays.make<ColumnNameRef>(std::max(m, 1), "the prior's parameters");
  auto* used = arrays.make<char>(std::max(m, 1), "the prior's parameters");
  if (arrays.failed()) return false;
  for (int32_t i = 0; i < g; ++i) {
    places[i] = i;
    names[i] = parameters.baseline_names[i];
    used[i] = '1';
  }
  std::copy_n(parameters.names, p, names + g);
  map_group_parameters(design->parameter_names, set->value_count - g, parameters.names, p, g, places + g);
  for (int32_t j = 0; j < p; ++j)
    used[g + j] = parameters.estimated == nullptr || parameters.estimated[j] == '1' ? '1' : '0';
  *layout = {m, places, names, used};
  return true;
}

// The prior of the log hazards that a split joint prior leaves.
HazardPriorSpec* split_hazard_prior(StepLedger* ledger, StepSettings* settings) {
  GroupArrays arrays(ledger);
  auto* prior = arrays.make<HazardPriorSpec>(1, "the log hazards' prior");
  if (prior == nullptr) return nullptr;
  prior->normal_kind = kNormalInput;
  prior->input_data = settings->bayes->coeff_prior.prior_data;
  settings->bayes->hazard_prior = prior;
  return prior;
}

// A covariance prior over the whole vector stays joint unless its
// log-hazard/coefficient block is all zero.
bool cross_block_zero(const double* cov, int32_t g, int32_t m) {
  for (int32_t i = g; i < m; ++i)
    for (int32_t k = 0; k < g; ++k)
      if (cov[packed_index(i, k)] != 0) return false;
  return true;
}

int32_t setup_input_prior(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                          const CoeffPriorParameters& parameters) {
  BayesSettings* bayes = settings->bayes;
  CoeffPriorSpec& prior = bayes->coeff_prior;
  const int32_t g = parameters.baseline_count;
  prior.joint = 0;
  prior.mean = prior.precisions = prior.cov_factor = nullptr;
  if (g > 0) bayes->hazard_prior = nullptr;
  NormalPriorLayout layout{};
  NormalPriorBlock block{};
  if (!input_layout(ledger, settings, design, parameters, &layout)) return 1;
  if (read_normal_prior(ledger, settings, prior.prior_input, layout, kRulesCoefficients, &block) != 0) return 1;
  const int32_t m = layout.count, p = m - g;
  const bool means = block.mean != nullptr;
  if (block.precisions != nullptr) {
    prior.form = means ? kFormPrecisionsMeans : kFormPrecisions;
    prior.precisions = block.precisions + g;
    prior.mean = means ? block.mean + g : nullptr;
    if (g == 0) return 0;
    HazardPriorSpec* hazard = split_hazard_prior(ledger, settings);
    if (hazard == nullptr) return 1;
    hazard->type = means ? kHazardNormalPrecisionsMeans : kHazardNormalPrecisions;
    hazard->iscale_vector = block.precisions;
    hazard->shape_vector = block.mean;
    return 0;
  }
  if (g > 0 && !cross_block_zero(block.cov, g, m)) {
    prior.form = means ? kFormJointCovarianceMeans : kFormJointCovariance;
    prior.joint = 1;
    prior.cov_factor = block.cov;
    prior.mean = block.mean;
    prior.solve_work = block.work;
    return 0;
  }
  prior.form = means ? kFormCovarianceMeans : kFormCovariance;
  prior.mean = means ? block.mean + g : nullptr;
  prior.solve_work = block.work;
  if (g == 0) {
    prior.cov_factor = block.cov;
    return 0;
  }
  HazardPriorSpec* hazard = split_hazard_prior(ledger, settings);
  GroupArrays arrays(ledger);
  prior.cov_factor = arrays.make<double>(static_cast<double>(packed_triangle_count(p)) + 1, "the coefficients' prior");
  if (hazard == nullptr || arrays.failed()) return 1;
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) prior.cov_factor[packed_index(i, j)] = block.cov[packed_index(g + i, g + j)];
  // The leading g x g block of the packed matrix is the log hazards' own.
  hazard->type = means ? kHazardNormalCovarianceMeans : kHazardNormalCovariance;
  hazard->cov_factor = block.cov;
  hazard->shape_vector = block.mean;
  hazard->solve_work = block.work;
  return 0;
}

}  // namespace

double precision_of_variance(double variance) {
  return variance > kSmallestVariance ? 1 / variance : kLargestPrecision;
}

int32_t setup_coeff_prior(StepLedger* ledger, StepSettings* settings, const double* sd, int32_t count) {
  BayesSettings* bayes = settings->bayes;
  CoeffPriorSpec& prior = bayes->coeff_prior;
  prior.joint = 0;
  prior.mean = prior.precisions = prior.cov_factor = nullptr;
  switch (prior.request) {
    case kCoeffPriorVariance:
      prior.precision = precision_of_variance(prior.variance);
      prior.form = kFormCommonPrecision;
      return 0;
    case kCoeffPriorRelative: {
      GroupArrays arrays(ledger);
      prior.precisions = arrays.make<double>(std::max(count, 1), "the prior precisions");
      if (arrays.failed()) return 1;
      for (int32_t j = 0; j < count; ++j) prior.precisions[j] = precision_of_variance(prior.variance * sd[j] * sd[j]);
      prior.form = kFormPrecisions;
      return 0;
    }
    default:
      prior.form = kFormFlat;
      return 0;
  }
}

int32_t setup_model_coeff_prior(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                const CoeffPriorParameters& parameters) {
  if (settings->bayes->coeff_prior.request == kCoeffPriorInput)
    return setup_input_prior(ledger, settings, design, parameters);
  return setup_coeff_prior(ledger, settings, parameters.sd, parameters.count);
}

int32_t setup_cox_coeff_prior(ProcedureState* state) {
  const BayesSettings* bayes = state->settings.bayes;
  const int32_t k = bayes->interval_count;
  const CoeffPriorParameters parameters{bayes->interval_names, bayes->coeff_prior.joint_hazard_input ? k : 0,
                                        bayes->parm_names + k,  bayes->parm_mask + k,
                                        bayes->sd + k,          state->data.param_count};
  return setup_model_coeff_prior(&state->ledger, &state->settings, &state->design, parameters);
}
