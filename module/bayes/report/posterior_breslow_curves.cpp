// The posterior Breslow baseline of the Cox model. For every kept draw b
// and every stratum the cumulative baseline hazard at the stratum's event
// times t_1 < ... < t_P is
//   H0_b(t_j) = sum_{i <= j} d_i / S0_b(t_i),  S0_b(t) = sum_{R(t)} w e^(eta_b),
// whatever TIES= says, over the centred design rows (eta_b = (x - m)'b plus
// the centred OFFSET); the risk score e^eta is capped at 1.34e154 (eta at
// 354.89) so that no sum overflows. A covariate set z's curve at a draw is
// H_b(t) = e^((z - m)'b) H0_b(t) and S_b(t) = e^(-H_b(t)), each summarised
// over the draws by the chain library: mean, standard deviation, equal-tail
// and HPD limits. The posterior mean survival is the mean of e^(-H_b), not
// e^(-mean H). A draw whose e^((z - m)'b) would overflow is a missing draw,
// which the library leaves out with a message.
//
// The piecewise-exponential model samples its baseline: a draw's
// cumulative baseline hazard is that of its interval hazards,
//   H0_b(t) = sum_j lambda_j |[0, t] within [L_j, L_(j+1))|,
// and a covariate set's curve H_b(t) = e^(z'b) H0_b(t) (its design rows
// are not centred).
//
// The draws of H0 are held in memory, P doubles per draw and stratum, from
// the BY group's pool (a sample too large for it is refused with a
// message), and the coefficients of every draw, p doubles each (with the
// interval hazards, K more).
#include <algorithm>
#include <cmath>

#include "bayes/report/posterior_baseline.h"
#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "data_set.h"
#include "frontend/bayes_settings.h"
#include "frontend/completion_code.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "mcmc/mcmc_summary.h"
#include "frontend/statistic_requests.h"
#include "missing_values.h"
#include "numeric/trap_exp_pow.h"
#include "numeric/vector_kernels.h"
#include "survival/covariate_set_curves.h"
#include "survival/posterior_curves.h"

namespace {

// The kept draws' coefficients (kept x p, design order), their interval
// hazards (kept x K, the piecewise model) and iterations.
struct CoefficientDraws {
  int32_t kept;
  double* coefficients;
  double* iterations;
  double* hazards;
};

// e^eta for eta below half the log of the largest double, else its root.
constexpr double kLargestRiskExponent = 354.891356446692;
constexpr double kCappedRiskScore = 1.3407807929942596e154;
constexpr double kLargestExpArgument = 709.782712893384;
constexpr int32_t kWriteFailureLevel = 4;

double capped_score(double eta) { return eta < kLargestRiskExponent ? std::exp(eta) : kCappedRiskScore; }

struct StratumDraws {
  int32_t times = 0;
  double* event_times = nullptr;   // P
  double* at_risk = nullptr;       // P
  double* hazards = nullptr;       // kept x P: H0 of each draw at each event time
};

class PosteriorBreslowCurves final : public PosteriorCurves {
 public:
  PosteriorBreslowCurves(ProcedureState* state, int32_t strata, const CoefficientDraws& draws, McmcSummary* summary)
      : state_(state), p_(state->param_count), kept_(draws.kept), draws_(draws), summary_(summary), arrays_(state) {
    strata_ = arrays_.make<StratumDraws>(std::max(strata, 1), "the posterior baseline");
    risks_ = arrays_.make<double>(std::max(kept_, 1), "the posterior baseline");
    hazards_ = arrays_.make<double>(std::max(kept_, 1), "the posterior baseline");
  }
  bool ready() const { return !arrays_.failed(); }

  bool take_stratum(int32_t index, const StratumFitObservations& s) override;
  bool take_interval_stratum(int32_t index, const StratumFitObservations& s);
  int32_t time_count(int32_t index) const override { return strata_[index].times; }
  double time(int32_t index, int32_t k) const override { return strata_[index].event_times[k]; }
  void start(int32_t index, const double* x, const double* means, double* row) override;
  void fill(int32_t k, double* row) override;
  void write_draws(double stratum, double set) override;

 private:
  const double* draw(int32_t r) const { return draws_.coefficients + static_cast<int64_t>(r) * p_; }
  bool intervals() const { return draws_.hazards != nullptr; }
  // Summarises the draws' values now in the summary; writes mean, sd,
  // equal-tail and HPD limits into the slots given.
  void summarize_into(double* row, int32_t mean, int32_t sd, int32_t lower, int32_t upper, int32_t hpd_lower,
                      int32_t hpd_upper);

  ProcedureState* state_;
  int32_t p_;
  int32_t kept_;
  const CoefficientDraws& draws_;
  McmcSummary* summary_;
  GroupArrays arrays_;
  StratumDraws* strata_ = nullptr;
  double* risks_ = nullptr;    // per draw, e^((z - m)'b) of the current covariate set (missing: overflow)
  double* hazards_ = nullptr;  // per draw, the curve's cumulative hazard last filled
  const StratumDraws* current_ = nullptr;
};

// The piecewise model's stratum: its curve rises within an interval, so it
// is taken at the TIMELIST= times themselves, or without them at the event
// times; with the numbers at risk there, and each draw's H0 there from its
// interval hazards.
bool PosteriorBreslowCurves::take_interval_stratum(int32_t index, const StratumFitObservations& s) {
  StratumDraws& out = strata_[index];
  const BayesSettings* bayes = state_->bayes;
  const BaselineTimeList* list = state_->baseline_timelist;
  const int32_t times = list != nullptr ? list->count
                                        : summarize_event_times(s.observations, s.rows, s.p, s.by_time, s.by_entry,
                                                                s.count, s.summaries, s.sums, s.risk_sets);
  GroupArrays arrays(state_);
  out.times = times;
  out.event_times = arrays.make<double>(std::max(times, 1), "the posterior baseline");
  out.at_risk = arrays.make<double>(std::max(times, 1), "the posterior baseline");
  out.hazards = arrays.make<double>(static_cast<double>(kept_) * std::max(times, 1), "the posterior baseline");
  if (arrays.failed()) return false;
  const int32_t width = summary_width(s.p), k = bayes->interval_count;
  for (int32_t j = 0; j < times; ++j) {
    if (list == nullptr) {
      out.event_times[j] = s.summaries[static_cast<int64_t>(j) * width + kSummaryTime];
      out.at_risk[j] = s.summaries[static_cast<int64_t>(j) * width + kSummaryAtRisk];
      continue;
    }
    const double t = out.event_times[j] = list->values[j];
    for (int32_t i = 0; i < s.count; ++i) {
      const StratumObservation& o = s.observations[s.by_time[i]];
      if (o.time >= t && o.entry < t) out.at_risk[j] += o.freq;
    }
  }
  for (int32_t r = 0; r < kept_; ++r) {
    const double* lambda = draws_.hazards + static_cast<int64_t>(r) * k;
    for (int32_t j = 0; j < times; ++j) {
      const double t = out.event_times[j];
      double h = 0;
      for (int32_t i = 0; i < k && bayes->intervals[i].interval_start < t; ++i) {
        const double end = i + 1 < k ? std::min(t, bayes->intervals[i + 1].interval_start) : t;
        h += lambda[i] * (end - bayes->intervals[i].interval_start);
      }
      out.hazards[static_cast<int64_t>(r) * times + j] = h;
    }
  }
  return true;
}

bool PosteriorBreslowCurves::take_stratum(int32_t index, const StratumFitObservations& s) {
  StratumDraws& out = strata_[index];
  out = StratumDraws{};
  if (s.count == 0) return true;
  if (intervals()) return take_interval_stratum(index, s);
  GroupArrays arrays(state_);
  // The observations in the fit are indexed among all of the stratum's.
  const int32_t span = *std::max_element(s.by_time, s.by_time + s.count) + 1;
  auto* observations = arrays.make<StratumObservation>(span, "the posterior baseline");
  double* base_eta = arrays.make<double>(span, "the posterior baseline");
  double* change = arrays.make<double>(std::max(p_, 1), "the posterior baseline");
  if (arrays.failed()) return false;
  // Each observation's linear predictor at the fit's coefficients (with its
  // centred OFFSET), from which a draw's is reached by (b - beta)'(x - m).
  for (int32_t i = 0; i < s.count; ++i) {
    const int32_t k = s.by_time[i];
    observations[k] = s.observations[k];
    base_eta[k] = std::log(s.observations[k].risk);
  }
  int32_t times = 0;
  for (int32_t r = 0; r < kept_; ++r) {
    for (int32_t j = 0; j < p_; ++j) change[j] = draw(r)[j] - s.beta[j];
    for (int32_t i = 0; i < s.count; ++i) {
      const int32_t k = s.by_time[i];
      observations[k].risk = capped_score(base_eta[k] + dot_product(s.rows + static_cast<int64_t>(s.observations[k].row) * s.p, change, p_));
    }
    times = summarize_event_times(observations, s.rows, s.p, s.by_time, s.by_entry, s.count, s.summaries, s.sums,
                                  s.risk_sets);
    if (r == 0) {
      out.times = times;
      out.event_times = arrays.make<double>(std::max(times, 1), "the posterior baseline");
      out.at_risk = arrays.make<double>(std::max(times, 1), "the posterior baseline");
      out.hazards = arrays.make<double>(static_cast<double>(kept_) * std::max(times, 1), "the posterior baseline");
      if (arrays.failed()) return false;
    }
    double cumulative = 0;
    double* hazards = out.hazards + static_cast<int64_t>(r) * times;
    const int32_t width = summary_width(s.p);
    for (int32_t j = 0; j < times; ++j) {
      const double* summary = s.summaries + static_cast<int64_t>(j) * width;
      cumulative += summary[kSummaryEventWeight] * summary[kSummaryInverseRiskSum];
      hazards[j] = cumulative;
      if (r == 0) {
        out.event_times[j] = summary[kSummaryTime];
        out.at_risk[j] = summary[kSummaryAtRisk];
      }
    }
  }
  return true;
}

void PosteriorBreslowCurves::summarize_into(double* row, int32_t mean, int32_t sd, int32_t lower, int32_t upper,
                                            int32_t hpd_lower, int32_t hpd_upper) {
  raise_completion_code(state_, summarize_mcmc_parameter(summary_));
  row[mean] = summary_->mean_sd->mean;
  row[sd] = summary_->mean_sd->sd;
  row[lower] = summary_->percentiles->intervals[0];
  row[upper] = summary_->percentiles->intervals[1];
  row[hpd_lower] = summary_->hpd->intervals[0];
  row[hpd_upper] = summary_->hpd->intervals[1];
}

void PosteriorBreslowCurves::start(int32_t index, const double* x, const double* means, double* row) {
  current_ = &strata_[index];
  const bool offset = state_->has_offset != 0;
  for (int32_t r = 0; r < kept_; ++r) {
    double centred = offset ? x[p_] - means[p_] : 0;
    double linear = offset ? x[p_] : 0;
    for (int32_t j = 0; j < p_; ++j) {
      centred += (x[j] - means[j]) * draw(r)[j];
      linear += x[j] * draw(r)[j];
    }
    // The piecewise model's baseline is that of the design rows as given.
    if (intervals()) centred = linear;
    risks_[r] = centred < kLargestExpArgument ? std::exp(centred) : mcmc_missing();
    summary_->draws[r] = linear;
  }
  raise_completion_code(state_, summarize_mcmc_parameter(summary_));
  row[kCurveXbeta] = summary_->mean_sd->mean;
  row[kCurveStdXbeta] = summary_->mean_sd->sd;
}

void PosteriorBreslowCurves::fill(int32_t k, double* row) {
  const StratumDraws& s = *current_;
  for (int32_t r = 0; r < kept_; ++r) {
    const double h = s.hazards[static_cast<int64_t>(r) * s.times + k];
    summary_->draws[r] = hazards_[r] = is_missing(risks_[r]) ? mcmc_missing() : risks_[r] * h;
  }
  summarize_into(row, kCurveCumHaz, kCurveStdCumHaz, kCurveLowerCumHaz, kCurveUpperCumHaz, kCurveLowerHpdCumHaz,
                 kCurveUpperHpdCumHaz);
  // The cumulative hazard is summarised first: the survival replaces it.
  for (int32_t r = 0; r < kept_; ++r)
    if (!is_missing(summary_->draws[r])) summary_->draws[r] = std::exp(-summary_->draws[r]);
  summarize_into(row, kCurveSurvival, kCurveStdErr, kCurveLower, kCurveUpper, kCurveLowerHpd, kCurveUpperHpd);
  row[kCurveAtRisk] = s.at_risk[k];
}

// A row that cannot be written is reported and the data set given up, so
// that an earlier data set of its name stays rather than one with rows
// missing.
void PosteriorBreslowCurves::write_draws(double stratum, double set) {
  BayesSettings* bayes = state_->bayes;
  if (bayes->baseline_sample_output == nullptr) return;
  double* row = bayes->baseline_sample_row;
  row[0] = stratum;
  row[1] = set;
  for (int32_t r = 0; r < kept_; ++r) {
    row[2] = draws_.iterations[r];
    row[3] = hazards_[r];
    row[4] = is_missing(hazards_[r]) ? hazards_[r] : std::exp(-hazards_[r]);
    const HostStatus status = host_write_observation_2(bayes->baseline_sample_output, 0);
    const auto* handle = static_cast<const DataSetHandle*>(bayes->baseline_sample_data);
    if (status == 0 && handle->status >= 0) continue;
    check_host_call(host_report_handle_status(&bayes->baseline_sample_data, status != 0 ? status : handle->status,
                                              kWriteFailureLevel));
    raise_completion_code(state_, kCodeWarning);
    bayes->baseline_sample_output = nullptr;
    return;
  }
}

// The interval hazards of a piecewise draw, from the `first` interval
// parameters the draw holds (the intervals it samples, in order); an
// interval it does not sample keeps its estimate. Log hazards become
// hazards.
void take_interval_hazards(const BayesSettings* bayes, const double* parameters, double* hazards) {
  for (int32_t i = 0, place = 0; i < bayes->interval_count; ++i) {
    const bool held = bayes->sampler != kSamplerRandomWalk || bayes->parm_mask[i] != '0';
    const double theta = held ? parameters[place++] : bayes->mle[i];
    hazards[i] = bayes->log_hazard ? std::exp(theta) : theta;
  }
}

// The coefficients of every kept draw, p per draw in design order; a
// coefficient the sample does not hold is the fit's estimate (0 for one
// the fit could not estimate). For the piecewise model the draws' interval
// hazards too.
bool read_coefficient_draws(ProcedureState* state, const PosteriorCoefficients& where, CoefficientDraws* out) {
  const int32_t p = state->param_count, k = state->bayes->interval_count;
  GroupArrays arrays(state);
  double* draws = arrays.make<double>(static_cast<double>(where.kept) * std::max(p, 1), "the posterior baseline");
  double* iterations = arrays.make<double>(std::max(where.kept, 1), "the posterior baseline");
  double* row = arrays.make<double>(where.parameter_count + 1.0, "the posterior baseline");
  double* hazards = k > 0 ? arrays.make<double>(static_cast<double>(where.kept) * k, "the posterior baseline") : nullptr;
  if (arrays.failed()) return false;
  *out = CoefficientDraws{where.kept, draws, iterations, hazards};
  PosteriorSampleReader reader(state->output_manager, where.data_name, where.iteration_column, where.parameter_count,
                               row);
  reader.rewind();
  for (int32_t r = 0; r < where.kept; ++r) {
    double* b = draws + static_cast<int64_t>(r) * p;
    std::copy_n(state->beta, p, b);
    iterations[r] = mcmc_missing();
    // A draw the sample does not hold keeps the estimates.
    if (!reader.next()) continue;
    iterations[r] = row[0];
    for (int32_t j = 0; j < where.count; ++j) b[where.columns != nullptr ? where.columns[j] : j] = row[1 + where.first + j];
    if (hazards != nullptr) take_interval_hazards(state->bayes, row + 1, hazards + static_cast<int64_t>(r) * k);
  }
  reader.close();
  return true;
}

}  // namespace

void run_bayes_baseline(ProcedureState* state, const PosteriorCoefficients& where) {
  CoefficientDraws draws{};
  if (!read_coefficient_draws(state, where, &draws)) return;
  double alpha = state->baseline_alpha;
  McmcSummaryRequest request = default_mcmc_summary_request();
  request.mean_sd = request.percentiles = request.hpd = 1;
  request.eqt_alpha = request.hpd_alpha = &alpha;
  request.eqt_len = request.hpd_len = 1;
  McmcSummary* summary = nullptr;
  if (zmcmssc(&summary, nullptr, where.kept, &request) != 0) {
    release_mcmc_summary(summary);
    raise_completion_code(state, kCodeGroupMemory);
    return;
  }
  *summary->name = McmcParameterName{"BASELINE", 8};
  int32_t strata = 0;
  for (const StratumNode* s = state->strata_list; s != nullptr; s = s->next()) ++strata;
  PosteriorBreslowCurves curves(state, strata, draws, summary);
  if (curves.ready()) run_posterior_baseline(state, &curves);
  release_mcmc_summary(summary);
}
