/*
 * Turns a stratum's per-event-time summary records into cumulative baseline hazards, working in
 * place on the caller's array. The product-limit path finds one log factor per event time, in
 * closed form or by iteration, from the latest time back, then sums them forward. The
 * tie-corrected fill writes to a field of its own. cumulate_baseline_hazard overwrites the event
 * weights and reciprocal risk sums that the fills read, so it has to run after them, and once only
 * per set of records.
 */
#include "survival/baseline_hazard.h"

#include <algorithm>
#include <cmath>

#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"

namespace {

constexpr double kTinyShare = 1.110223024625157e-16;
constexpr double kWholeShare = 1.110223024625157e-13;
constexpr double kSolveTolerance = 1.053671212772351e-8;
constexpr double kSmallestFactor = 1e-16;
constexpr double kLowestExponent = -708.3964185;

// The events' sums and the solve of sum FREQ r M^r / (1 - M^r) = rest by
// a Newton step on the log scale of both sides.
double solve_factor(const double* risk, const double* freq, int32_t n, double risk_sum, int32_t* iterations) {
  double events_risk = 0, events_freq = 0;
  for (int32_t j = 0; j < n; ++j) {
    events_risk += freq[j] * risk[j];
    events_freq += freq[j];
  }
  // When everyone at risk has the event, rest is 0 and no positive factor solves the equation; the
  // 0 returned becomes kLogFactorZeroSurvival in product_limit_log_factor.
  const double rest = risk_sum - events_risk;
  if (std::fabs(rest) < kSolveTolerance) return 0.0;
  double m = -events_freq / risk_sum < kLowestExponent ? 1e-4 : std::exp(-events_freq / risk_sum);
  for (*iterations = 1; *iterations <= kProductLimitIterationCap; ++*iterations) {
    // r / (1 - M^r) equals r + r M^r / (1 - M^r), so starting g at minus events_risk leaves the
    // equation's left side; h is its derivative in M.
    double g = -events_risk, h = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double power = std::pow(m, risk[j]);
      // As M^r nears 1 the quotient tends to -1 / log M, which avoids dividing by a difference
      // lost to rounding.
      const double q = 1.0 - power < kSummaryRiskSumFloor ? -1.0 / std::log(m) : risk[j] / (1.0 - power);
      g += freq[j] * q;
      h += freq[j] * power * q * q / m;
    }
    // Two events with r = 1 and FREQ 1 in a risk sum of 4 give rest = 2: M starts at exp(-0.5) =
    // 0.607, moves to 0.512 and settles at 0.5.
    const double next = m * trap_pow(rest / g, g / (m * h));
    if (!(std::fabs(next - m) > kSolveTolerance)) return next == next ? next : m;
    m = next;
  }
  return m;
}

}  // namespace

double product_limit_log_factor(const double* risk, const double* freq, int32_t n, double risk_sum,
                                int32_t* iterations) {
  *iterations = 0;
  // A single event has the closed form M^r = 1 - r FREQ / S0: with r = 2, FREQ 1 and S0 = 8 the
  // share is 0.25 and log M = log(0.75) / 2 = -0.144.
  if (n == 1 && freq[0] <= 1) {
    const double share = risk_sum < kSummaryRiskSumFloor ? freq[0] : risk[0] * freq[0] / risk_sum;
    if (share < kTinyShare) return 0.0;
    if (std::fabs(1.0 - share) <= kWholeShare) return kLogFactorZeroSurvival;
    return std::log(1.0 - share) / risk[0];
  }
  const double m = solve_factor(risk, freq, n, risk_sum, iterations);
  return m > kSmallestFactor ? std::log(m) : kLogFactorZeroSurvival;
}

// Needs equal times side by side in by_time. FREQ plays no part, as the work arrays take one entry
// per event observation.
int32_t largest_tied_events(const StratumObservation* obs, const int32_t* by_time, int32_t count) {
  int32_t largest = 0;
  for (int32_t k = 0; k < count;) {
    int32_t events = 0, end = k;
    for (; end < count && obs[by_time[end]].time == obs[by_time[k]].time; ++end) events += obs[by_time[end]].event;
    largest = std::max(largest, events);
    k = end;
  }
  return largest;
}

// k only moves forward through the descending observations while i moves down the ascending
// records, so events would be missed if either order were broken.
int32_t fill_product_limit_hazard(double* summaries, int32_t times, int32_t p, const StratumObservation* obs,
                                  const int32_t* by_time, int32_t count, double* work) {
  const int32_t width = summary_width(p);
  const int32_t largest = largest_tied_events(obs, by_time, count);
  double* risk = work;
  double* freq = work + largest;
  int32_t capped = 0;
  int32_t k = 0;  // position in by_time, moving from the latest time back
  // The factors in descending time, kept in field 0 until the sums run.
  for (int32_t i = times - 1; i >= 0; --i) {
    double* record = summaries + static_cast<int64_t>(i) * width;
    const double t = record[kSummaryTime];
    while (k < count && obs[by_time[k]].time > t) ++k;
    int32_t n = 0;
    for (; k < count && obs[by_time[k]].time == t; ++k) {
      const StratumObservation& o = obs[by_time[k]];
      if (o.event == 0) continue;
      risk[n] = o.risk;
      freq[n++] = o.freq;
    }
    // The factor is for a unit FREQ x WEIGHT: WEIGHT values make the
    // product-limit method unavailable, so the risk set's sum is that of r.
    int32_t iterations = 0;
    record[kSummaryPosition] =
        product_limit_log_factor(risk, freq, n, 1.0 / record[kSummaryInverseRiskSum], &iterations);
    // The solver's counter passes the cap only when its loop runs out; converging on iteration 500
    // is not counted.
    if (iterations > kProductLimitIterationCap) ++capped;
  }
  double log_survival = 0;
  bool zero = false;
  for (int32_t i = 0; i < times; ++i) {
    double* record = summaries + static_cast<int64_t>(i) * width;
    // Once the marker is met the flag stays set, so later times also get -1. Before that, factors
    // 0.5 and 0.8 give hazards 0.693 and 0.916.
    zero = zero || record[kSummaryPosition] == kLogFactorZeroSurvival;
    if (!zero) log_survival += record[kSummaryPosition];
    record[kSummaryPosition] = zero ? -1.0 : -log_survival;
  }
  return capped;
}

void fill_tie_corrected_hazard(double* summaries, int32_t times, int32_t p) {
  const int32_t width = summary_width(p);
  double hazard = 0;
  for (int32_t i = 0; i < times; ++i) {
    double* record = summaries + static_cast<int64_t>(i) * width;
    const double n = std::trunc(record[summary_event_freq(p)]);
    const double s0 = 1.0 / record[kSummaryInverseRiskSum];
    // This is the m = 0 term, so a FREQ sum truncated to 0 or 1 yields plain d / S0. For d = n =
    // 2, S0 = 4, E0 = 2 the hazard adds 1/4 + 1/3 = 0.583.
    double sum = record[kSummaryInverseRiskSum];
    for (double m = 1; m < n; ++m) sum += 1.0 / (s0 - m / n * record[summary_event_risk(p)]);
    hazard += record[kSummaryEventWeight] * sum / std::max(n, 1.0);
    record[summary_tie_corrected_hazard(p)] = hazard;
  }
}

void cumulate_baseline_hazard(double* summaries, int32_t times, int32_t p, int32_t method, double* work) {
  const int32_t width = summary_width(p);
  double* q = work;
  double* term = work + p;
  std::fill(q, q + p, 0.0);
  double hazard = 0, variance = 0;
  for (int32_t i = 0; i < times; ++i) {
    double* record = summaries + static_cast<int64_t>(i) * width;
    // Both values are read out here, and mean is used below, before the running totals overwrite
    // the same fields.
    const double d = record[kSummaryEventWeight];
    const double inverse = record[kSummaryInverseRiskSum];
    double* mean = record + kSummaryRiskMean;
    if (method != kBaselineTieCorrected) {
      const double a = d * inverse;
      variance += a * inverse;
      fp_safe_axpy(q, mean, p, a);
      hazard += a;
    } else {
      const double n = std::max(std::trunc(record[summary_event_freq(p)]), 1.0);
      const double s0 = 1.0 / inverse;
      const double e0 = record[summary_event_risk(p)];
      const double* e1 = record + summary_event_risk_row(p);
      const double w = d / n;
      for (double k = 0; k < n; ++k) {
        const double u = 1.0 / (s0 - k / n * e0);
        hazard += w * u;
        variance += w * u * u;
        for (int32_t j = 0; j < p; ++j) term[j] = s0 * mean[j] - k / n * e1[j];
        fp_safe_axpy(q, term, p, w * u * u);
      }
    }
    record[kSummaryEventWeight] = hazard;
    record[kSummaryInverseRiskSum] = variance;
    std::copy(q, q + p, mean);
  }
}
