#include "survival/observation_statistics.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "missing_values.h"
#include "survival/baseline_hazard.h"
#include "survival/event_time_summaries.h"
#include "trap_exp_pow.h"

namespace {

constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kDevianceFloor = 1.491668147e-154;

// Columns of a row of interval terms.
constexpr int32_t kTermHazard = 0;      // dL
constexpr int32_t kTermMartingale = 1;  // a: dL, or under EFRON the sum of h over the fractions
constexpr int32_t kTermMeans = 2;       // B: a xbar, or under EFRON the sum of h xbar_f (with scores)

int32_t interval_width(const StatisticsRequest& rq) { return kTermMeans + (rq.score ? rq.p : 0); }

// A row of own terms under EFRON: a', then B' and the mean of xbar_f over
// the fractions (with scores).
int32_t own_width(const StatisticsRequest& rq) { return rq.efron ? 1 + (rq.score ? 2 * rq.p : 0) : 0; }

const double* summary(const StratumTerms& terms, int32_t k, int32_t p) {
  return terms.summaries + static_cast<int64_t>(k) * summary_width(p);
}

// The Efron fractions of time k: its interval terms a and B into `row`
// and, when `own` is not null, the terms of one of its own tied events.
void add_efron_fractions(const StatisticsRequest& rq, const double* record, double* row, double* own) {
  const int32_t p = rq.p;
  const double n = std::trunc(record[summary_event_freq(p)]);
  if (!(n >= 1)) return;  // no whole event: nothing to add
  const double s0 = 1.0 / record[kSummaryInverseRiskSum];
  const double e0 = record[summary_event_risk(p)];
  const double* mean = record + kSummaryRiskMean;
  const double* e1 = record + summary_event_risk_row(p);
  for (double j = 0; j < n; ++j) {
    const double f = j / n;
    const double denominator = std::max(s0 - f * e0, kSummaryRiskSumFloor);
    const double h = record[kSummaryEventWeight] / n / denominator;
    row[kTermMartingale] += h;
    if (own != nullptr) own[0] += h * (1.0 - f);
    if (!rq.score) continue;
    for (int32_t c = 0; c < p; ++c) {
      const double fraction_mean = (s0 * mean[c] - f * e1[c]) / denominator;
      row[kTermMeans + c] += h * fraction_mean;
      own[1 + c] += h * (1.0 - f) * fraction_mean;
      own[1 + p + c] += fraction_mean / n;
    }
  }
}

// The interval terms of time k into `row` (zeroed first), and its own
// terms under EFRON.
void form_time_terms(const StatisticsRequest& rq, const double* record, int32_t width, double* row, double* own) {
  std::fill(row, row + width, 0.0);
  const double increment = record[kSummaryEventWeight] * record[kSummaryInverseRiskSum];
  row[kTermHazard] = increment;
  if (rq.efron) {
    if (own != nullptr) std::fill(own, own + own_width(rq), 0.0);
    add_efron_fractions(rq, record, row, own);
    return;
  }
  row[kTermMartingale] = increment;
  if (!rq.score) return;
  const double* mean = record + kSummaryRiskMean;
  for (int32_t c = 0; c < rq.p; ++c) row[kTermMeans + c] = increment * mean[c];
}

// The last time at or before `value`, -1 when every time is later.
int32_t last_time_at_or_before(const StratumTerms& terms, double value) {
  return static_cast<int32_t>(std::upper_bound(terms.event_times, terms.event_times + terms.times, value) -
                              terms.event_times) -
         1;
}

// out := the interval terms of times [first, end).
void sum_interval(const StratumTerms& terms, int32_t first, int32_t end, double* out) {
  if (!terms.from_start) {
    sum_row_sum_tree(terms.tree, first, end, out);
    return;
  }
  assert(first == 0);
  const double* row = terms.prefix + static_cast<int64_t>(end) * terms.width;
  std::copy(row, row + terms.width, out);
}

double selected_hazard(const StatisticsRequest& rq, const StratumTerms& terms, int32_t last) {
  if (last < 0) return 0.0;
  switch (rq.method) {
    case kBaselineProductLimit: return summary(terms, last, rq.p)[kSummaryPosition];
    case kBaselineTieCorrected: return summary(terms, last, rq.p)[summary_tie_corrected_hazard(rq.p)];
    default: return terms.hazard[last];
  }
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

// `q` = r H over the interval, `m` the martingale residual when q is
// positive.
void set_residuals(const StatisticsRequest& rq, const ObservationAtTime& obs, double q, double m,
                   ObservationValues* out) {
  const double delta = obs.event ? 1.0 : 0.0;
  if (q < 0) return;
  if (q <= kSmallestNormal) {
    out->martingale = delta;
    return;
  }
  out->martingale = m;
  if (!rq.deviance_allowed || !(delta - m > kDevianceFloor)) return;
  const double v = m + delta * std::log(delta - m);
  out->deviance = v >= 0 ? 0.0 : std::copysign(std::sqrt(-2.0 * v), m);
}

}  // namespace

double stratum_terms_doubles(const StatisticsRequest& request, int32_t capacity, bool from_start) {
  const double n = capacity;
  const double width = interval_width(request);
  const double intervals = from_start ? (n + 1) * width : row_sum_tree_doubles(capacity, interval_width(request));
  return 2 * n + intervals + n * own_width(request);
}

void place_stratum_terms(const StatisticsRequest& request, int32_t capacity, bool from_start, double* block,
                         StratumTerms* terms) {
  const int64_t n = capacity;
  const int32_t width = interval_width(request);
  *terms = StratumTerms{};
  terms->width = width;
  terms->from_start = from_start;
  terms->event_times = block;
  terms->hazard = block + n;
  double* intervals = block + 2 * n;
  if (from_start) {
    terms->prefix = intervals;
    intervals += (n + 1) * width;
  } else {
    terms->tree = RowSumTree{capacity, width, intervals};
    intervals += static_cast<int64_t>(row_sum_tree_doubles(capacity, width));
  }
  terms->own = own_width(request) > 0 ? intervals : nullptr;
}

void prepare_stratum_terms(const StatisticsRequest& rq, const double* summaries, int32_t times,
                           StratumTerms* terms) {
  terms->times = times;
  terms->summaries = summaries;
  const int32_t width = terms->width;
  const int32_t own = own_width(rq);
  if (!terms->from_start) terms->tree.rows = times;
  double hazard = 0;
  for (int32_t k = 0; k < times; ++k) {
    const double* record = summary(*terms, k, rq.p);
    terms->event_times[k] = record[kSummaryTime];
    hazard += record[kSummaryEventWeight] * record[kSummaryInverseRiskSum];
    terms->hazard[k] = hazard;
    double* row = terms->from_start ? terms->prefix + static_cast<int64_t>(k + 1) * width
                                    : row_sum_tree_row(terms->tree, k);
    form_time_terms(rq, record, width, row, own > 0 ? terms->own + static_cast<int64_t>(k) * own : nullptr);
  }
  if (!terms->from_start) {
    build_row_sum_tree(&terms->tree);
    return;
  }
  // Prefix sums: row k + 1 holds time k's terms and becomes the sum up to it.
  std::fill(terms->prefix, terms->prefix + width, 0.0);
  for (int32_t k = 1; k <= times; ++k) {
    const double* before = terms->prefix + static_cast<int64_t>(k - 1) * width;
    double* row = terms->prefix + static_cast<int64_t>(k) * width;
    for (int32_t c = 0; c < width; ++c) row[c] += before[c];
  }
}

void compute_observation_values(const StatisticsRequest& rq, const StratumTerms& terms, const ObservationAtTime& obs,
                                ObservationValues* out, double* work) {
  const int32_t p = rq.p;
  const int32_t last = last_time_at_or_before(terms, obs.time);
  if (rq.survival) set_survival(obs, selected_hazard(rq, terms, last), out);
  if (!obs.in_fit) return;
  // The interval holds times first .. last.
  const int32_t first = terms.from_start ? 0 : last_time_at_or_before(terms, obs.entry) + 1;
  const bool any = last >= first;
  if (any) out->at_risk = summary(terms, last, p)[kSummaryAtRisk];
  if (!rq.residuals && !rq.score) return;
  const bool at_own_time = obs.event && any && terms.event_times[last] == obs.time;
  // Under EFRON an event's own time has terms of its own.
  const bool own = rq.efron && at_own_time;
  double* sums = work;
  if (any)
    sum_interval(terms, first, own ? last : last + 1, sums);
  else
    std::fill(sums, sums + terms.width, 0.0);
  const double* own_terms = own ? terms.own + static_cast<int64_t>(last) * own_width(rq) : nullptr;
  const double r = obs.risk;
  // H over the whole interval: under EFRON an event's own time is added
  // to what the sums hold.
  const double* last_record = any ? summary(terms, last, p) : nullptr;
  const double interval_hazard =
      sums[kTermHazard] + (own ? last_record[kSummaryEventWeight] * last_record[kSummaryInverseRiskSum] : 0.0);
  if (rq.residuals) {
    const double delta = obs.event ? 1.0 : 0.0;
    const double m = rq.efron ? (own ? 1.0 - r * own_terms[0] : 0.0) - r * sums[kTermMartingale]
                              : delta - r * interval_hazard;
    set_residuals(rq, obs, r * interval_hazard, m, out);
  }
  if (!rq.score) return;
  // U = -r (x A - B) over the interval, then the event's own term.
  const double* means = sums + kTermMeans;
  for (int32_t c = 0; c < p; ++c) out->score[c] = -r * (obs.x[c] * sums[kTermMartingale] - means[c]);
  if (!at_own_time) {
    std::fill(out->schoenfeld, out->schoenfeld + p, make_missing_value(kMissingOrdinary));
    return;
  }
  if (own) {
    const double* own_means = own_terms + 1;
    const double* fraction_means = own_terms + 1 + p;
    for (int32_t c = 0; c < p; ++c) {
      out->schoenfeld[c] = obs.x[c] - fraction_means[c];
      out->score[c] += out->schoenfeld[c] - r * (obs.x[c] * own_terms[0] - own_means[c]);
    }
    return;
  }
  const double* mean = last_record + kSummaryRiskMean;
  for (int32_t c = 0; c < p; ++c) {
    out->schoenfeld[c] = obs.x[c] - mean[c];
    out->score[c] += out->schoenfeld[c];
  }
}
