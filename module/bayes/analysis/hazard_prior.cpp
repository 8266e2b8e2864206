// The hazard prior of the piecewise-exponential model, once per BY group.
// On the hazard scale: improper (1 / lambda), uniform, independent gamma
// with one SHAPE= and ISCALE=, with the relative shape RELSHAPE= c (shapes
// c lambda-hat_k, inverse scale c: the prior mean is the estimate), with
// each interval's shape and inverse scale from the SHAPE and ISCALE rows of
// an INPUT= data set, or autoregressive gamma (lambda_1 ~ G(a_1, b_1),
// lambda_k given lambda_(k-1) ~ G(a_k, b_k / lambda_(k-1))) with one shape
// and inverse scale or with the INPUT= rows. On the log-hazard scale:
// uniform, or normal with one variance (VAR=), variances relative to the
// estimates' (RELVAR=), or from an INPUT= data set read by the normal
// prior reader under the baselines' rules.
//
// The vectors live in the group pool; the record is the step's and is set
// up again for each group.
#include <algorithm>
#include <cstring>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_data_set.h"
#include "bayes/analysis/bayes_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "missing_values.h"

namespace {

// The SHAPE and ISCALE rows of the gamma prior's INPUT= data set, the last
// of each kind holding, each checked: every shape, and the first inverse
// scale, that is not positive is named.
int32_t read_gamma_rows(StepLedger* ledger, StepSettings* settings, HazardPriorSpec* prior) {
  const int32_t k = settings->bayes->interval_count;
  BayesDataSet* set = prior->input;
  if (!start_group_rows(settings, set)) {
    host_write_message(kCatalogueProcedure, kMessageHazardPriorNotPositioned);
    raise_completion_code(ledger, kCodeDataProblem);
    return 1;
  }
  bool shapes = false, scales = false;
  while (read_next_row(settings, set)) {
    if (std::strncmp(set->type, "SHAPE", 5) == 0) {
      std::copy_n(set->values, k, prior->shape_vector);
      shapes = true;
    } else if (std::strncmp(set->type, "ISCALE", 6) == 0) {
      std::copy_n(set->values, k, prior->iscale_vector);
      scales = true;
    }
  }
  const ColumnNameRef* names = settings->bayes->interval_names;
  bool failed = false;
  const auto fail = [&](int32_t message) {
    write_data_set_message(message, set);
    failed = true;
  };
  const auto missing = [&](const double* v) { return std::any_of(v, v + k, [](double x) { return is_missing(x); }); };
  if (!shapes) {
    fail(kMessageGammaNoShapeRow);
  } else if (missing(prior->shape_vector)) {
    fail(kMessageGammaShapeMissing);
  } else {
    for (int32_t i = 0; i < k; ++i) {
      if (prior->shape_vector[i] > 0) continue;
      host_write_message(kCatalogueProcedure, kMessageGammaShapeNotPositive, names[i].length, names[i].text,
                         set->library, static_cast<int32_t>(set->member.length), set->member.text);
      failed = true;
    }
  }
  if (!scales)
    fail(kMessageGammaNoIscaleRow);
  else if (missing(prior->iscale_vector))
    fail(kMessageGammaIscaleMissing);
  else if (std::any_of(prior->iscale_vector, prior->iscale_vector + k, [](double b) { return !(b > 0); }))
    fail(kMessageGammaIscaleNotPositive);
  if (failed) raise_completion_code(ledger, kCodeDataProblem);
  return failed ? 1 : 0;
}

int32_t setup_gamma_prior(StepLedger* ledger, StepSettings* settings, HazardPriorSpec* prior) {
  BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count;
  GroupArrays arrays(ledger);
  prior->shape_vector = arrays.make<double>(k, "the hazard prior");
  prior->iscale_vector = arrays.make<double>(k, "the hazard prior");
  if (arrays.failed()) return 1;
  const double missing = make_missing_value(kMissingOrdinary);
  std::fill_n(prior->shape_vector, k, missing);
  std::fill_n(prior->iscale_vector, k, missing);
  // SHAPE=, ISCALE= and RELSHAPE= come checked positive from the statement.
  switch (prior->type) {
    case kHazardGammaRelshape:
      for (int32_t i = 0; i < k; ++i) prior->shape_vector[i] = prior->shape * bayes->mle[i];
      prior->iscale_vector = nullptr;
      return 0;
    case kHazardGammaInput:
    case kHazardArgammaInput:
      return read_gamma_rows(ledger, settings, prior);
    default:
      return 0;
  }
}

// The log hazards' normal prior: one precision, the RELVAR= precisions
// 1 / (r sd_k^2) or the INPUT= data set's (all as the spline parameters').
int32_t setup_normal_prior(ProcedureState* state, HazardPriorSpec* prior) {
  switch (prior->normal_kind) {
    case kNormalVar:
    case kNormalRelvar:
    case kNormalInput:
      return setup_normal_hazard_prior(state);
    default:
      prior->type = kHazardLogUniform;
      return 0;
  }
}

}  // namespace

int32_t setup_hazard_prior(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  HazardPriorSpec* prior = bayes->hazard_prior;
  // A joint INPUT= prior has set the log hazards' prior up with the
  // coefficients'; without a record the log hazards' prior is uniform.
  if (prior == nullptr || (bayes->log_hazard && bayes->coeff_prior.joint_hazard_input)) return 0;
  return bayes->log_hazard ? setup_normal_prior(state, prior)
                           : setup_gamma_prior(&state->ledger, &state->settings, prior);
}
