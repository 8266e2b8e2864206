#include "survival/observation_statistics.h"

#include <algorithm>
#include <cmath>

#include "missing_values.h"
#include "numeric/trap_exp_pow.h"
#include "numeric/vector_kernels.h"
#include "survival/baseline_hazard.h"
#include "survival/event_time_summaries.h"

namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kDevianceFloor = 1.491668147e-154;

// The walk's running values.
struct Walk {
  double hazard_all = 0;
  double hazard = 0;
  double selected = 0;
  double martingale = 0;  // the Efron form's sum
  const double* last = nullptr;  // the last record of the risk interval
};

void add_other_ties_terms(const StatisticsRequest& rq, const double* record, const ObservationAtTime& obs,
                          double increment, double* score, double* difference) {
  const double* mean = record + kSummaryRiskMean;
  for (int32_t j = 0; j < rq.p; ++j) difference[j] = obs.x[j] - mean[j];
  fp_safe_axpy(score, difference, rq.p, -obs.risk * increment);
}

void add_efron_terms(const StatisticsRequest& rq, const double* record, const ObservationAtTime& obs, Walk* walk,
                     ObservationValues* out, double* difference) {
  const int32_t p = rq.p;
  const double n = std::trunc(record[summary_event_freq(p)]);
  if (!(n >= 1)) return;
  const bool own = obs.event && record[kSummaryTime] == obs.time;
  const double s0 = 1.0 / record[kSummaryInverseRiskSum];
  const double e0 = record[summary_event_risk(p)];
  const double* mean = record + kSummaryRiskMean;
  const double* e1 = record + summary_event_risk_row(p);
  for (double j = 0; j < n; ++j) {
    const double f = j / n;
    const double denominator = std::max(s0 - f * e0, kSummaryRiskSumFloor);
    const double h = record[kSummaryEventWeight] / n / denominator;
    for (int32_t k = 0; k < p; ++k) difference[k] = obs.x[k] - (s0 * mean[k] - f * e1[k]) / denominator;
    if (own) {
      fp_safe_axpy(out->schoenfeld, difference, p, 1.0 / n);
      fp_safe_axpy(out->score, difference, p, 1.0 / n - obs.risk * h * (1.0 - f));
      walk->martingale += 1.0 / n - obs.risk * h * (1.0 - f);
    } else {
      fp_safe_axpy(out->score, difference, p, -obs.risk * h);
      walk->martingale -= obs.risk * h;
    }
  }
}

void set_residuals(const StatisticsRequest& rq, const ObservationAtTime& obs, const Walk& walk,
                   ObservationValues* out) {
  const double delta = obs.event ? 1.0 : 0.0;
  const double q = obs.risk * walk.hazard;
  if (q < 0) return;
  if (q <= kSmallestNormal) {
    out->martingale = delta;
    return;
  }
  const double m = rq.efron ? walk.martingale : delta - q;
  out->martingale = m;
  if (!rq.deviance_allowed || !(delta - m > kDevianceFloor)) return;
  const double v = m + delta * std::log(delta - m);
  out->deviance = v >= 0 ? 0.0 : std::copysign(std::sqrt(-2.0 * v), m);
}

void set_survival(const ObservationAtTime& obs, double selected, ObservationValues* out) {
  const double z = obs.risk * selected;
  if (z > kSmallestNormal) {
    out->log_log_survival = std::log(z);
    out->log_survival = -z;
    out->survival = trap_exp(-z);
  } else if (z < 0) {
    out->survival = 0;
  } else {
    out->survival = 1;
    out->log_survival = 0;
  }
}

double selected_hazard(const StatisticsRequest& rq, const double* record, double hazard_all) {
  switch (rq.method) {
    case kBaselineProductLimit: return record[kSummaryPosition];
    case kBaselineTieCorrected: return record[summary_tie_corrected_hazard(rq.p)];
    default: return hazard_all;
  }
}

}  // namespace

void compute_observation_values(const StatisticsRequest& rq, const double* summaries, int32_t times,
                                const ObservationAtTime& obs, ObservationValues* out, double* difference) {
  const int32_t p = rq.p;
  const int32_t width = summary_width(p);
  const bool residual_terms = obs.in_fit && (rq.score || rq.residuals);
  if (residual_terms) {
    std::fill(out->score, out->score + p, 0.0);
    std::fill(out->schoenfeld, out->schoenfeld + p, 0.0);
  }
  Walk walk;
  for (int32_t k = 0; k < times; ++k) {
    const double* record = summaries + static_cast<int64_t>(k) * width;
    const double t = record[kSummaryTime];
    if (t > obs.time) break;
    const double increment = record[kSummaryEventWeight] * record[kSummaryInverseRiskSum];
    walk.hazard_all += increment;
    walk.selected = selected_hazard(rq, record, walk.hazard_all);
    if (!obs.in_fit || !(obs.entry < t)) continue;
    walk.hazard += increment;
    walk.last = record;
    out->at_risk = record[kSummaryAtRisk];
    if (!residual_terms) continue;
    if (rq.efron)
      add_efron_terms(rq, record, obs, &walk, out, difference);
    else
      add_other_ties_terms(rq, record, obs, increment, out->score, difference);
  }
  if (rq.survival) set_survival(obs, walk.selected, out);
  if (!obs.in_fit) return;
  if (rq.residuals) set_residuals(rq, obs, walk, out);
  if (!residual_terms) return;
  if (!obs.event) {
    std::fill(out->schoenfeld, out->schoenfeld + p, make_missing_value(kMissingOrdinary));
    return;
  }
  if (rq.efron) return;
  // The event's own term: its row less the mean row of its own time, the
  // last record of its interval.
  if (walk.last == nullptr || walk.last[kSummaryTime] != obs.time) {
    std::fill(out->schoenfeld, out->schoenfeld + p, make_missing_value(kMissingOrdinary));
    return;
  }
  const double* mean = walk.last + kSummaryRiskMean;
  for (int32_t j = 0; j < p; ++j) out->schoenfeld[j] = obs.x[j] - mean[j];
  vector_add(out->score, out->score, out->schoenfeld, p);
}
