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
#include "bayes/report/posterior_curve_draws.h"
#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "data_set.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "mcmc/mcmc_summary.h"
#include "frontend/ground/statistic_requests.h"
#include "missing_values.h"
#include "trap_exp_pow.h"
#include "numeric/vector_kernels.h"
#include "survival/covariate_set_curves.h"
#include "survival/posterior_curves.h"

namespace {

// e^eta for eta below half the log of the largest double, else its root.
constexpr double kLargestRiskExponent = 354.891356446692;
constexpr double kCappedRiskScore = 1.3407807929942596e154;
constexpr double kLargestExpArgument = 709.782712893384;

double capped_score(double eta) { return eta < kLargestRiskExponent ? std::exp(eta) : kCappedRiskScore; }

struct StratumDraws {
  int32_t times = 0;
  double* event_times = nullptr;   // P
  double* at_risk = nullptr;       // P
  double* hazards = nullptr;       // kept x P: H0 of each draw at each event time
};

class PosteriorBreslowCurves final : public PosteriorCurves {
 public:
  PosteriorBreslowCurves(StepLedger* ledger, StepSettings* settings, PreparedData* data, int32_t strata,
                         const CurveDraws& draws, CurveSummary* summary)
      : ledger_(ledger),
        settings_(settings),
        p_(data->param_count),
        intervals_(settings->bayes->interval_count),
        kept_(draws.kept),
        draws_(draws),
        summary_(summary),
        arrays_(ledger) {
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
  // The coefficients of draw r follow its K interval parameters.
  const double* draw(int32_t r) const { return draws_.draw(r) + intervals_; }
  bool intervals() const { return intervals_ > 0; }

  StepLedger* ledger_;
  StepSettings* settings_;
  int32_t p_;
  int32_t intervals_;
  int32_t kept_;
  const CurveDraws& draws_;
  CurveSummary* summary_;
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
  const BayesSettings* bayes = settings_->bayes;
  const BaselineTimeList* list = settings_->baseline_timelist;
  const int32_t times = list != nullptr ? list->count
                                        : summarize_event_times(s.observations, s.rows, s.p, s.by_time, s.by_entry,
                                                                s.count, s.summaries, s.sums, s.risk_sets);
  GroupArrays arrays(ledger_);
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
    const double* theta = draws_.draw(r);
    for (int32_t j = 0; j < times; ++j) {
      const double t = out.event_times[j];
      double h = 0;
      for (int32_t i = 0; i < k && bayes->intervals[i].interval_start < t; ++i) {
        const double end = i + 1 < k ? std::min(t, bayes->intervals[i + 1].interval_start) : t;
        const double lambda = bayes->log_hazard ? std::exp(theta[i]) : theta[i];
        h += lambda * (end - bayes->intervals[i].interval_start);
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
  GroupArrays arrays(ledger_);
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
      observations[k].risk = capped_score(
          base_eta[k] + dot_product(s.rows + static_cast<int64_t>(s.observations[k].row) * s.p, change, p_));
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

void PosteriorBreslowCurves::start(int32_t index, const double* x, const double* means, double* row) {
  current_ = &strata_[index];
  const bool offset = settings_->has_offset != 0;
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
    summary_->draws()[r] = linear;
  }
  summary_->summarize_linear_predictor(row);
}

void PosteriorBreslowCurves::fill(int32_t k, double* row) {
  const StratumDraws& s = *current_;
  for (int32_t r = 0; r < kept_; ++r) {
    const double h = s.hazards[static_cast<int64_t>(r) * s.times + k];
    hazards_[r] = is_missing(risks_[r]) ? mcmc_missing() : risks_[r] * h;
  }
  summary_->summarize_curve(hazards_, row);
  row[kCurveAtRisk] = s.at_risk[k];
}

void PosteriorBreslowCurves::write_draws(double stratum, double set) {
  summary_->write_draws(draws_, hazards_, stratum, set);
}

// The kept draws of the piecewise model: per draw its K interval
// parameters, then its p coefficients. An interval parameter the sample
// does not hold keeps its estimate, a coefficient the fit's estimate.
bool read_piecewise_draws(StepLedger* ledger, StepSettings* settings, PreparedData* data, FitState* fit,
                          OutputSetup* output, const PosteriorCoefficients& where, CurveDraws* out) {
  const BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count, p = data->param_count;
  GroupArrays arrays(ledger);
  double* defaults = arrays.make<double>(k + p, "the posterior baseline");
  auto* columns = arrays.make<int32_t>(k + p, "the posterior baseline");
  if (arrays.failed()) return false;
  std::copy_n(bayes->mle, k, defaults);
  std::copy_n(fit->beta, p, defaults + k);
  int32_t held = 0;
  for (int32_t i = 0; i < k; ++i)
    if (bayes->sampler != kSamplerRandomWalk || bayes->parm_mask[i] != '0') columns[held++] = i;
  for (int32_t j = 0; j < where.count; ++j) columns[held + j] = k + (where.columns != nullptr ? where.columns[j] : j);
  PosteriorCoefficients whole = where;
  whole.first = 0;
  whole.count = held + where.count;
  whole.columns = columns;
  return read_curve_draws(ledger, output, whole, k + p, defaults, out);
}

}  // namespace

void run_bayes_baseline(ProcedureState* state, const PosteriorCoefficients& where) {
  // A coefficient the sample does not hold is the fit's estimate (0 for one
  // the fit could not estimate).
  CurveDraws draws{};
  const bool read =
      state->settings.bayes->interval_count > 0
          ? read_piecewise_draws(&state->ledger, &state->settings, &state->data, &state->fit, &state->output, where,
                                 &draws)
          : read_curve_draws(&state->ledger, &state->output, where, state->data.param_count, state->fit.beta, &draws);
  if (!read) return;
  CurveSummary summary(&state->ledger, &state->settings, where.kept);
  if (!summary.ready()) return;
  int32_t strata = 0;
  for (const StratumNode* s = state->data.strata_list; s != nullptr; s = s->next()) ++strata;
  PosteriorBreslowCurves curves(&state->ledger, &state->settings, &state->data, strata, draws, &summary);
  if (curves.ready()) run_posterior_baseline(state, &curves);
}
