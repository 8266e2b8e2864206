// The normal prior of the spline-baseline model's spline parameters
// gamma_1 .. gamma_K (PRIOR=NORMAL of SPLINE): zero means with one
// precision 1/VAR= (type 11) or the precisions 1/(RELVAR= x the maximum-
// likelihood variance) (type 12); without a prior record the parameters are
// uniform (type 10). Its penalty, minus the log density without
// constants, over the types that hold a normal prior (the piecewise
// model's normal prior of the log hazards shares it):
//   11: 0.5 w sum g_k^2,  12: 0.5 sum w_k g_k^2,  15: 0.5 sum w_k (g_k - mu_k)^2,
//   13, 14: 0.5 |L^-1 (g - mu)|^2 for the covariance M = L L' (mu = 0 for 13);
// and its table: Parameter, then Prior ("Constant") for the uniform prior
// or Mean and Precision for the independent normal ones.
#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/table_definition.h"
#include "host/data_objects.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "host/text_routines.h"
#include "numeric/packed_kernels.h"

namespace {

// Width of the Parameter column.
constexpr int32_t kParameterWidth = 9;

int32_t prior_type(const BayesSettings* bayes) {
  return bayes->hazard_prior != nullptr ? bayes->hazard_prior->type : kHazardLogUniform;
}

}  // namespace

int32_t setup_normal_hazard_prior(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  HazardPriorSpec* prior = bayes->hazard_prior;
  const int32_t k = bayes->interval_count > 0 ? bayes->interval_count : bayes->spline_count + 1;
  switch (prior->normal_kind) {
    case kNormalVar:
      prior->iscale = precision_of_variance(prior->shape);
      prior->type = kHazardNormalPrecision;
      return 0;
    case kNormalRelvar: {
      GroupArrays arrays(state);
      prior->iscale_vector = arrays.make<double>(k, "the baseline parameters' prior precisions");
      if (arrays.failed()) return 1;
      for (int32_t j = 0; j < k; ++j) prior->iscale_vector[j] = precision_of_variance(prior->shape * bayes->sd[j] * bayes->sd[j]);
      prior->shape_vector = nullptr;
      prior->type = kHazardNormalPrecisions;
      return 0;
    }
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

void write_hazard_prior_rows(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const int32_t type = prior_type(bayes);
  const int32_t label = type == kHazardLogUniform ? kLabelUniformBaselinePrior : kLabelIndepNormalBaselinePrior;
  HostObject* table = create_table_object(state, &bayes->spline_prior_object, "HazardPrior", catalogue_label(label), 1);
  add_prior_description_columns(bayes, table, kParameterWidth, type == kHazardLogUniform, bayes->criterion_text);
}

void describe_loghaz_prior(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const HazardPriorSpec* prior = bayes->hazard_prior;
  const int32_t type = prior_type(bayes);
  HostObject* table = bayes->spline_prior_object;
  state->current_table = open_table_instance(state->output_manager, table,
                                             type == kHazardLogUniform ? "Quor.Tolma.UniformSplineParmPrior"
                                                                        : "Quor.Tolma.IndepNormalSplineParmPrior");
  char name[kParameterWidth + 1];
  for (int32_t j = 0; j < bayes->spline_count + 1; ++j) {
    const int32_t length = std::clamp(host_format_text(name, sizeof name, "Gamma%i", j + 1), 0, kParameterWidth);
    copy_padded(name, length, bayes->parameter_text, kParameterWidth);
    if (type != kHazardLogUniform) {
      bayes->table_row[0] = prior->shape_vector != nullptr ? prior->shape_vector[j] : 0.0;
      bayes->table_row[1] = type == kHazardNormalPrecision ? prior->iscale : prior->iscale_vector[j];
    }
    emit_table_row(table);
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(state->output_manager, state->current_table);
}
