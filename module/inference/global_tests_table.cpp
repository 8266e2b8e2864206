// GlobalTests: the likelihood-ratio, score and Wald tests of the global
// null hypothesis beta = 0, with k = the global score test's degrees of
// freedom (the parameters estimable at the start):
//   likelihood ratio  2 (log L - log L0), k df;
//   score             the fit's global score test at beta = 0;
//   Wald              beta' I beta at the estimates over the estimated
//                     parameters, k df.
// With sandwich results the score and Wald rows are labelled model-based
// and each is followed by its robust form:
//   robust score      U' B^-1 U at beta = 0, B the cross-product of the
//                     score residuals there (robust_information_file);
//   robust Wald       beta' R^-1 beta, R the sandwich covariance;
// each with the pivots its sweep could take as degrees of freedom.
// Under EVENTCODE= the one row is the Wald test with the fit's robust
// covariance.
// When the fit estimated fewer parameters than k the Wald tests are not
// computed: one row shows only the degrees of freedom, with a note.
#include <cstring>

#include "dataprep/group_files.h"
#include "likelihood/derivative_block.h"
#include "fit/pivot_sweeps.h"
#include "frontend/ground/output_rows.h"
#include "host/host_entries.h"
#include "host/table_instance.h"
#include "host/text_lines.h"
#include "inference/fit_report_parts.h"
#include "inference/global_test_rows.h"
#include "inference/inference_messages.h"
#include "missing_values.h"
#include "distributions.h"

namespace {

constexpr int32_t kPlainLine = 0;

double missing() { return make_missing_value(kMissingOrdinary); }

// beta' I beta over the parameters the fit estimated (swept at the end):
// the others have coefficient 0, and their information may be infinite or
// not a number (a sum that overflowed), which must not reach the sum.
double model_based_wald(const PreparedData* data, const FitState* fit) {
  const double* information = fit->derivative_block;
  const double* beta = fit->beta;
  double wald = 0.0;
  for (int32_t i = 0; i < data->param_count; ++i) {
    if (fit->sweep_status[i] != '1') continue;
    double row = 0.0;
    for (int32_t j = 0; j < i; ++j)
      if (fit->sweep_status[j] == '1') row += information[packed_index(i, j)] * beta[j];
    wald += beta[i] * (2.0 * row + information[packed_diagonal_index(i)] * beta[i]);
  }
  return wald;
}

// The robust score statistic: the bordered cross-product at beta = 0 read
// back, its corner set to 0 and the model's pivots swept under SINGULAR=
// (its scales are the diagonal of B); minus the corner is U' B^-1 U. The
// work array is `auxiliary_risk_sums`, free after the fit.
double robust_score(StepSettings* settings, PreparedData* data, FitState* fit, int32_t* df) {
  const int32_t p = data->param_count;
  double* work = fit->auxiliary_risk_sums;
  rewind_group_file(data->robust_information_file);
  read_group_file(data->robust_information_file, work, 8 * bordered_block_length(p));
  work[corner_offset(p)] = 0.0;
  *df = sweep_eligible_pivots(work, p, fit->param_status, fit->sweep_status + p + 1, fit->host_sweep_work,
                              settings->singular);
  return -work[corner_offset(p)];
}

// The Wald statistic beta' C^-1 beta of a covariance C: [C, beta; beta', 0]
// swept, largest pivot first, over the parameters the fit estimated.
double bordered_wald(StepSettings* settings, PreparedData* data, FitState* fit, const double* covariance, int32_t* df) {
  const int32_t p = data->param_count;
  double* work = fit->auxiliary_risk_sums;
  std::memcpy(work, covariance, sizeof(double) * packed_triangle_count(p));
  std::memcpy(work + score_row_offset(p), fit->beta, sizeof(double) * p);
  work[corner_offset(p)] = 0.0;
  *df = sweep_largest_pivot_first(work, p, fit->sweep_status, fit->sweep_status + p + 1, fit->host_sweep_work,
                                  settings->singular);
  return -work[corner_offset(p)];
}

}  // namespace

int32_t print_global_tests(ProcedureState* state, int32_t model_based, int32_t sandwich) {
  const int32_t k = state->fit.global_score_df;
  GlobalTestRows rows(&state->output);
  // EVENTCODE=: the likelihood is a weighted one, so only the Wald test
  // with the robust covariance tests the global null hypothesis.
  if (state->settings.competing_risks) {
    int32_t df = 0;
    const double statistic = bordered_wald(&state->settings, &state->data, &state->fit, state->fit.covariance, &df);
    rows.emit(kMessageWald, statistic, df);
    rows.close();
    return 0;
  }
  const double lr = 2.0 * (state->fit.log_likelihood - state->fit.null_log_likelihood);
  rows.emit(kMessageLikelihoodRatio, lr < 0.0 ? missing() : lr, k);
  rows.emit(sandwich ? kMessageScoreModelBased : kMessageScore, state->fit.global_score, state->fit.global_score_df);
  if (sandwich && state->data.robust_information_file != nullptr) {
    int32_t df = 0;
    const double statistic = robust_score(&state->settings, &state->data, &state->fit, &df);
    rows.emit(kMessageScoreSandwich, statistic, df);
  }
  const bool computed = k <= state->fit.swept_count;
  if (!computed) {
    rows.emit(kMessageWald, missing(), state->fit.swept_count);
  } else if (model_based || sandwich) {
    rows.emit(sandwich ? kMessageWaldModelBased : kMessageWald, model_based_wald(&state->data, &state->fit), k);
    if (sandwich) {
      int32_t df = 0;
      const double statistic =
          bordered_wald(&state->settings, &state->data, &state->fit, state->fit.robust_covariance, &df);
      rows.emit(kMessageWaldSandwich, statistic, df);
    }
  }
  rows.close();
  if (!computed)
    write_text_line(state->output.output_manager, kPlainLine, 'l',
                    host_text_from_catalogue(kCatalogueLabels, kTextWaldNotComputed));
  return 0;
}
