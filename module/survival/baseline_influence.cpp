/*
 * Builds the sums behind robust standard errors. For each subject, psi and u have to start at
 * zero, take in all its observations, be finished once, and then be added to the sums as one
 * record; the standard errors are read from the completed sums. The first stage needs the
 * summaries before cumulation, while robust_record_std_error takes a cumulated record.
 */
#include "survival/baseline_influence.h"

#include <cmath>

#include "numeric/vector_kernels.h"
#include "survival/covariate_set_curves.h"

namespace {

// Fields of a per-event-time record before the cumulation.
constexpr int32_t kEventWeight = 1;
constexpr int32_t kInverseRiskSum = 4;
constexpr int32_t kRiskMean = 5;

}  // namespace

namespace {

// The tie-corrected terms of one event time for one observation at risk.
void add_tie_corrected_terms(int32_t p, const double* record, const InfluenceObservation& o, bool event_here,
                             double* psi_k, double* u, double* xbar_j) {
  const double s0 = 1 / record[kInverseRiskSum];
  const double events = record[p + 5];
  const double s0d = record[p + 6];
  const double* s1d = record + p + 7;
  const int32_t m = static_cast<int32_t>(events);
  const double d = record[kEventWeight];
  // For m = 2, d = 2, S0 = 4 and S0D = 2 the passes use D_j = 4 and 3, giving c = 0.25 and 0.333.
  for (int32_t j = 0; j < m; ++j) {
    const double f = static_cast<double>(j) / m;
    const double dj = s0 - f * s0d;
    for (int32_t i = 0; i < p; ++i) xbar_j[i] = (record[kRiskMean + i] * s0 - f * s1d[i]) / dj;
    const double c = d / (m * dj);
    // An event of t_k takes its own share of the jump and leaves the risk
    // set with the share (1 - f) still counted.
    const double own = event_here ? o.weight / m : 0;
    const double at_risk = o.weight * o.risk * (event_here ? 1 - f : 1) * c;
    *psi_k += (own - at_risk) / dj;
    for (int32_t i = 0; i < p; ++i) u[i] += (own - at_risk) * (o.row[i] - xbar_j[i]);
  }
}

}  // namespace

// The early break relies on ascending times, and entry is exclusive: with entry 2 and time 5,
// event times 2, 4, 5 and 7 contribute at 4 and 5 only.
void add_observation_influence(int32_t p, const double* summaries, int32_t n, int32_t width, bool tie_corrected,
                               const InfluenceObservation& o, double* psi, double* u, double* x_work) {
  int32_t last = -1;  // the record of time T
  for (int32_t k = 0; k < n; ++k) {
    const double* record = summaries + static_cast<int64_t>(k) * width;
    if (record[kRecordTime] > o.time) break;
    last = k;
    if (record[kRecordTime] <= o.entry) continue;  // not yet at risk
    if (tie_corrected) {
      add_tie_corrected_terms(p, record, o, o.event && record[kRecordTime] == o.time, &psi[k], u, x_work);
      continue;
    }
    const double a = o.weight * o.risk * record[kEventWeight] * record[kInverseRiskSum];
    psi[k] -= a * record[kInverseRiskSum];
    for (int32_t j = 0; j < p; ++j) u[j] -= a * (o.row[j] - record[kRiskMean + j]);
  }
  // The tie-corrected terms already hold the event's own jump. Otherwise last is the event's own
  // record, since its time is one of the stratum's event times.
  if (tie_corrected || !o.event || last < 0) return;
  const double* own = summaries + static_cast<int64_t>(last) * width;
  psi[last] += o.weight * own[kInverseRiskSum];
  for (int32_t j = 0; j < p; ++j) u[j] += o.weight * (o.row[j] - own[kRiskMean + j]);
}

void finish_subject_influence(int32_t p, int32_t n, const double* v, double* psi, double* u, double* work) {
  for (int32_t k = 1; k < n; ++k) psi[k] += psi[k - 1];
  // The product goes through work because each row needs the whole old u; writing straight into u
  // would spoil the later rows.
  for (int32_t i = 0; i < p; ++i) work[i] = dot_product(v + static_cast<int64_t>(i) * p, u, p);
  for (int32_t i = 0; i < p; ++i) u[i] = work[i];
}

// With p = 2 and n = 3 this is 13: A at 0 to 2, B at 3 to 8, M at 9 to 12, the offsets used for
// both adding and reading.
int64_t influence_sums_length(int32_t p, int32_t n) {
  return static_cast<int64_t>(n) * (p + 1) + static_cast<int64_t>(p) * p;
}

void add_subject_influence(int32_t p, int32_t n, const double* record, double* sums) {
  const double* w = record + n;
  double* b = sums + n;
  for (int32_t k = 0; k < n; ++k) {
    sums[k] += record[k] * record[k];
    fp_safe_axpy(b + static_cast<int64_t>(k) * p, w, p, record[k]);
  }
  double* m = b + static_cast<int64_t>(n) * p;
  for (int32_t i = 0; i < p; ++i) fp_safe_axpy(m + static_cast<int64_t>(i) * p, w, p, w[i]);
}

// k must be the index of record, since it picks the A_k and B_k that belong with this h.
double robust_record_std_error(int32_t p, double rr, const double* record, const double* dx, const double* sums,
                               int32_t n, int32_t k, double* h_work) {
  add_multiple(h_work, record + kRecordHazardGradient, dx, p, record[kRecordCumulativeHazard]);
  return robust_curve_std_error(p, rr, h_work, sums, n, k);
}

double robust_curve_std_error(int32_t p, double rr, const double* h, const double* sums, int32_t n, int32_t k) {
  const double* b = sums + n + static_cast<int64_t>(k) * p;
  const double* m = sums + n + static_cast<int64_t>(n) * p;
  double quadratic = 0;
  // For one subject with Psi = 0.5 and V U = 0.2, and h = 1, the sum is 0.25 - 0.2 + 0.04 = 0.09,
  // the square of 0.5 - 0.2.
  for (int32_t i = 0; i < p; ++i) quadratic += h[i] * dot_product(m + static_cast<int64_t>(i) * p, h, p);
  // The three sums are of one sum of squares; a rounding below 0 is 0.
  const double sum = sums[k] - 2 * dot_product(h, b, p) + quadratic;
  return rr * std::sqrt(sum > 0 ? sum : 0);
}
