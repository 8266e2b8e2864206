// The likelihood-ratio and score tests of a contrast: the model refitted
// under L beta = 0 over the parameters the fit estimated at its start,
//   LR    = 2 (log L full - log L restricted),
//   score = U'I^-U of the full model at the restricted estimates,
// each on the rank of L's rows as degrees of freedom.
#include "inference/contrast_refit.h"

#include <algorithm>

#include "design/hypotheses/hypothesis_matrix.h"
#include "distributions.h"
#include "frontend/ground/output_rows.h"
#include "inference/restricted_refit.h"
#include "missing_values.h"

namespace {

void set_triple(double* triple, double statistic, int32_t df) {
  if (triple == nullptr) return;
  triple[kTripleChiSquare] = statistic;
  triple[kTripleProbability] = df > 0 ? chi2_upper_tail(statistic, df) : make_missing_value(kMissingOrdinary);
  triple[kTripleDegrees] = df;
}

}  // namespace

int32_t fit_contrast_restricted(ProcedureState* state, const RefitWork& work, const CoefficientRows* rows,
                                int32_t rank, double* likelihood_ratio, double* score) {
  for (double* triple : {likelihood_ratio, score})
    if (triple != nullptr) std::fill_n(triple, 3, make_missing_value(kMissingOrdinary));
  const int32_t p = state->data.param_count;
  double* start = work.start;
  ParameterSubset* subset = state->fit.parameter_subset;
  subset->count = state->fit.global_score_df;
  subset->indices = work.indices;
  std::copy_n(state->fit.swept_index_list, subset->count, work.indices);
  subset->constraint_rows = rows->rows;
  subset->full_log_likelihood = state->fit.log_likelihood;
  const RefitOutcome outcome = run_restricted_refit(state, rows->row_count, state->settings.ties <= kTiesExact, start);
  if (outcome == kRefitConverged) {
    set_triple(likelihood_ratio, 2 * (subset->full_log_likelihood - state->fit.log_likelihood), rank);
    if (score != nullptr) {
      double* beta = state->fit.beta + p;
      restricted_solution(&state->data, &state->fit, start, beta);
      set_triple(score, score_statistic_at(state, beta), rank);
    }
  }
  state->fit.log_likelihood = subset->full_log_likelihood;
  subset->constraint_rows = nullptr;
  return outcome;
}
