// BASELINE under BAYES for the spline-baseline model. At each time t of the
// list (TIMELIST=, else the stratum's knots), a kept draw (gamma, beta)
// gives the covariate set z the cumulative hazard
//   H(t | z) = exp(gamma'v(log t) + z'beta),
// v the model's spline basis and z the set's design row at the kept columns
// (the model is not centred); its survival is e^-H. Each is summarised over
// the draws by the chain library, as the Cox model's curves are. A time at
// or below 1.491668147e-154 has no logarithm: its row's statistics are
// missing. A draw whose exponent would overflow is a missing draw. ATRISK
// is the FREQ sum of the stratum's observations in the fit at risk at t.
//
// The draws of log H0, one per draw and time, are held in the BY group's
// pool.
#include "bayes/models/spline/spline_posterior_curves.h"

#include <algorithm>
#include <cmath>

#include "bayes/models/spline/spline_basis.h"
#include "bayes/models/spline/spline_model.h"
#include "bayes/report/posterior_curve_draws.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/statistic_requests.h"
#include "mcmc/mcmc_summary.h"
#include "missing_values.h"
#include "numeric/vector_kernels.h"
#include "survival/covariate_set_curves.h"
#include "survival/posterior_curves.h"

namespace {

constexpr double kSmallestTime = 1.491668147e-154;
constexpr double kLargestExpArgument = 709.782712893384;

struct StratumGrid {
  int32_t times = 0;
  const double* values = nullptr;   // the times
  double* at_risk = nullptr;        // per time
  double* log_hazards = nullptr;    // kept x times: log H0, missing at an unusable time
};

class SplinePosteriorCurves final : public PosteriorCurves {
 public:
  SplinePosteriorCurves(StepLedger* ledger, StepSettings* settings, PreparedData* data, int32_t strata,
                        const CurveDraws& draws, CurveSummary* summary)
      : ledger_(ledger),
        settings_(settings),
        data_(data),
        model_(*spline_model_of(settings)),
        kept_(draws.kept),
        draws_(draws),
        summary_(summary),
        arrays_(ledger) {
    strata_ = arrays_.make<StratumGrid>(std::max(strata, 1), "the posterior baseline");
    linear_ = arrays_.make<double>(std::max(kept_, 1), "the posterior baseline");
    hazards_ = arrays_.make<double>(std::max(kept_, 1), "the posterior baseline");
  }
  bool ready() const { return !arrays_.failed(); }

  bool take_stratum(int32_t index, const StratumFitObservations& s) override;
  int32_t time_count(int32_t index) const override { return strata_[index].times; }
  double time(int32_t index, int32_t k) const override { return strata_[index].values[k]; }
  void start(int32_t index, const double* x, const double* means, double* row) override;
  void fill(int32_t k, double* row) override;
  void write_draws(double stratum, double set) override { summary_->write_draws(draws_, hazards_, stratum, set); }

 private:
  const StratumNode* node(int32_t index) const;

  StepLedger* ledger_;
  StepSettings* settings_;
  PreparedData* data_;
  const SplineModel& model_;
  int32_t kept_;
  const CurveDraws& draws_;
  CurveSummary* summary_;
  GroupArrays arrays_;
  StratumGrid* strata_ = nullptr;
  double* linear_ = nullptr;    // per draw, z'beta of the current covariate set
  double* hazards_ = nullptr;   // per draw, the curve's cumulative hazard last filled
  const StratumGrid* current_ = nullptr;
};

const StratumNode* SplinePosteriorCurves::node(int32_t index) const {
  const StratumNode* n = data_->strata_list;
  for (int32_t i = 0; i < index; ++i) n = n->next();
  return n;
}

bool SplinePosteriorCurves::take_stratum(int32_t index, const StratumFitObservations& s) {
  StratumGrid& grid = strata_[index];
  grid = StratumGrid{};
  const StratumNode* stratum = node(index);
  if (s.count == 0 || stratum->knots == nullptr) return true;
  const int32_t g = model_.n_gamma_stratum;
  const BaselineTimeList* list = settings_->baseline_timelist;
  grid.times = list != nullptr ? list->count : g;
  grid.values = list != nullptr ? list->values : stratum->knots + g;
  GroupArrays arrays(ledger_);
  grid.at_risk = arrays.make<double>(std::max(grid.times, 1), "the posterior baseline");
  grid.log_hazards =
      arrays.make<double>(static_cast<double>(kept_) * std::max(grid.times, 1), "the posterior baseline");
  if (arrays.failed()) return false;
  double* basis = model_.work_slope;
  for (int32_t k = 0; k < grid.times; ++k) {
    const double t = grid.values[k];
    double at_risk = 0;
    for (int32_t i = 0; i < s.count; ++i) {
      const StratumObservation& o = s.observations[s.by_time[i]];
      if (o.time >= t && o.entry < t) at_risk += o.freq;
    }
    grid.at_risk[k] = at_risk;
    if (t > kSmallestTime) spline_basis_values(stratum->knots, g - 1, std::log(t), basis);
    for (int32_t r = 0; r < kept_; ++r)
      grid.log_hazards[static_cast<int64_t>(r) * grid.times + k] =
          t > kSmallestTime ? dot_product(draws_.draw(r), basis, g) : make_missing_value(kMissingOrdinary);
  }
  return true;
}

void SplinePosteriorCurves::start(int32_t index, const double* x, const double*, double* row) {
  current_ = &strata_[index];
  for (int32_t r = 0; r < kept_; ++r) {
    const double* beta = draws_.draw(r) + model_.n_gamma;
    double linear = 0;
    for (int32_t j = 0; j < model_.n_coef; ++j) linear += x[model_.kept_columns[j]] * beta[j];
    linear_[r] = summary_->draws()[r] = linear;
  }
  summary_->summarize_linear_predictor(row);
}

void SplinePosteriorCurves::fill(int32_t k, double* row) {
  const StratumGrid& grid = *current_;
  row[kCurveAtRisk] = grid.at_risk[k];
  if (!(grid.values[k] > kSmallestTime)) {
    const double missing = make_missing_value(kMissingOrdinary);
    for (int32_t slot : {kCurveSurvival, kCurveStdErr, kCurveLower, kCurveUpper, kCurveLowerHpd, kCurveUpperHpd,
                         kCurveCumHaz, kCurveStdCumHaz, kCurveLowerCumHaz, kCurveUpperCumHaz, kCurveLowerHpdCumHaz,
                         kCurveUpperHpdCumHaz})
      row[slot] = missing;
    std::fill(hazards_, hazards_ + kept_, missing);
    return;
  }
  for (int32_t r = 0; r < kept_; ++r) {
    const double exponent = grid.log_hazards[static_cast<int64_t>(r) * grid.times + k] + linear_[r];
    hazards_[r] = exponent < kLargestExpArgument ? std::exp(exponent) : mcmc_missing();
  }
  summary_->summarize_curve(hazards_, row);
}

}  // namespace

void run_spline_posterior_baseline(ProcedureState* state) {
  const SplineModel* m = spline_model_of(&state->settings);
  const BayesSettings* bayes = state->settings.bayes;
  const PosteriorCoefficients where{bayes->posterior_data, 1, m->n_param, 0, m->n_param, nullptr, bayes->kept_count,
                                    bayes->sample_columns};
  CurveDraws draws{};
  if (!read_curve_draws(&state->ledger, &state->output, where, m->n_param, m->estimate, &draws)) return;
  CurveSummary summary(&state->ledger, &state->settings, where.kept);
  if (!summary.ready()) return;
  int32_t strata = 0;
  for (const StratumNode* s = state->data.strata_list; s != nullptr; s = s->next()) ++strata;
  SplinePosteriorCurves curves(&state->ledger, &state->settings, &state->data, strata, draws, &summary);
  if (curves.ready()) run_posterior_baseline(state, &curves);
}
