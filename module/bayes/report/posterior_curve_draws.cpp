/*
 * Reads the kept posterior draws back from the sample and reduces one curve quantity over them to
 * the statistics of a BASELINE row. read_curve_draws builds the draw matrix; the caller supplies
 * the hazard at each draw to CurveSummary. That class keeps a single McmcSummary whose draw array
 * is refilled for each quantity, so its results must be copied out before the next fill. ready()
 * has to be checked before any summarising, since a failed request leaves no summary.
 */
#include "bayes/report/posterior_curve_draws.h"

#include <algorithm>
#include <cmath>

#include "data_set.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "mcmc/mcmc_summary.h"
#include "missing_values.h"
#include "survival/covariate_set_curves.h"

namespace {

constexpr int32_t kWriteFailureLevel = 4;

}  // namespace

bool read_curve_draws(StepLedger* ledger, OutputSetup* output, const PosteriorCoefficients& where, int32_t width,
                      const double* defaults, CurveDraws* out) {
  GroupArrays arrays(ledger);
  // The product is formed in double, where kept x width cannot overflow 32 bits, and a width of 0
  // still asks for one column.
  double* values = arrays.make<double>(static_cast<double>(where.kept) * std::max(width, 1), "the posterior baseline");
  double* iterations = arrays.make<double>(std::max(where.kept, 1), "the posterior baseline");
  double* row = arrays.make<double>(where.parameter_count + 1.0, "the posterior baseline");
  if (arrays.failed()) return false;
  *out = CurveDraws{where.kept, width, values, iterations};
  PosteriorSampleReader reader(output->output_manager, where.data_name, where.iteration_column, where.parameter_count,
                               row, where.sample_columns);
  reader.rewind();
  for (int32_t r = 0; r < where.kept; ++r) {
    double* b = values + static_cast<int64_t>(r) * width;
    std::copy_n(defaults, width, b);
    iterations[r] = mcmc_missing();
    // A failed read leaves the defaults and the missing iteration set just above, so `values` has
    // no unset row.
    if (!reader.next()) continue;
    iterations[r] = row[0];
    // With first = 2 and columns[0] = 5, the sample's row[3] lands in b[5]; row[0] is the
    // iteration, hence the 1.
    for (int32_t j = 0; j < where.count; ++j)
      b[where.columns != nullptr ? where.columns[j] : j] = row[1 + where.first + j];
  }
  reader.close();
  return true;
}

CurveSummary::CurveSummary(StepLedger* ledger, StepSettings* settings, int32_t kept)
    : ledger_(ledger), settings_(settings), kept_(kept) {
  double alpha = settings->baseline_alpha;
  McmcSummaryRequest request = default_mcmc_summary_request();
  request.mean_sd = request.percentiles = request.hpd = 1;
  request.eqt_alpha = request.hpd_alpha = &alpha;
  request.eqt_len = request.hpd_len = 1;
  // Clearing the pointer makes ready() false and keeps the destructor from releasing the summary
  // twice.
  if (zmcmssc(&summary_, nullptr, kept, &request) != 0) {
    release_mcmc_summary(summary_);
    summary_ = nullptr;
    raise_completion_code(ledger, kCodeGroupMemory);
    return;
  }
  *summary_->name = McmcParameterName{"BASELINE", 8};
}

CurveSummary::~CurveSummary() {
  if (summary_ != nullptr) release_mcmc_summary(summary_);
}

double* CurveSummary::draws() { return summary_->draws; }

// The int arguments are positions in `row`, which lets one routine fill both the cumulative-hazard
// and the survival columns. The request has one alpha, so intervals[0] and [1] are its lower and
// upper limits.
void CurveSummary::summarize_into(double* row, int32_t mean, int32_t sd, int32_t lower, int32_t upper,
                                  int32_t hpd_lower, int32_t hpd_upper) {
  raise_completion_code(ledger_, summarize_mcmc_parameter(summary_));
  row[mean] = summary_->mean_sd->mean;
  row[sd] = summary_->mean_sd->sd;
  row[lower] = summary_->percentiles->intervals[0];
  row[upper] = summary_->percentiles->intervals[1];
  row[hpd_lower] = summary_->hpd->intervals[0];
  row[hpd_upper] = summary_->hpd->intervals[1];
}

void CurveSummary::summarize_linear_predictor(double* row) {
  raise_completion_code(ledger_, summarize_mcmc_parameter(summary_));
  row[kCurveXbeta] = summary_->mean_sd->mean;
  row[kCurveStdXbeta] = summary_->mean_sd->sd;
}

// Survival statistics come from transformed draws, not transformed statistics: for H of 0 and 2
// the mean survival is (1 + 0.135) / 2 = 0.568, while e^-1 is 0.368.
void CurveSummary::summarize_curve(const double* hazards, double* row) {
  std::copy_n(hazards, kept_, summary_->draws);
  summarize_into(row, kCurveCumHaz, kCurveStdCumHaz, kCurveLowerCumHaz, kCurveUpperCumHaz, kCurveLowerHpdCumHaz,
                 kCurveUpperHpdCumHaz);
  // The cumulative hazard is summarised first: the survival replaces it.
  for (int32_t r = 0; r < kept_; ++r)
    if (!is_missing(summary_->draws[r])) summary_->draws[r] = std::exp(-summary_->draws[r]);
  summarize_into(row, kCurveSurvival, kCurveStdErr, kCurveLower, kCurveUpper, kCurveLowerHpd, kCurveUpperHpd);
}

// A row that cannot be written is reported and the data set given up, so
// that an earlier data set of its name stays rather than one with rows
// missing.
void CurveSummary::write_draws(const CurveDraws& draws, const double* hazards, double stratum, double set) {
  BayesSettings* bayes = settings_->bayes;
  if (bayes->baseline_sample_output == nullptr) return;
  double* row = bayes->baseline_sample_row;
  row[0] = stratum;
  row[1] = set;
  for (int32_t r = 0; r < kept_; ++r) {
    row[2] = draws.iterations[r];
    row[3] = hazards[r];
    row[4] = is_missing(hazards[r]) ? hazards[r] : std::exp(-hazards[r]);
    const HostStatus status = host_write_observation_2(bayes->baseline_sample_output, 0);
    const auto* handle = static_cast<const DataSetHandle*>(bayes->baseline_sample_data);
    if (status == 0 && handle->status >= 0) continue;
    check_host_call(host_report_handle_status(&bayes->baseline_sample_data, status != 0 ? status : handle->status,
                                              kWriteFailureLevel));
    raise_completion_code(ledger_, kCodeWarning);
    // With the output cleared, later calls return at the top, so the failure is reported once and
    // no further rows are written.
    bayes->baseline_sample_output = nullptr;
    return;
  }
}
