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

void add_observation_influence(int32_t p, const double* summaries, int32_t n, int32_t width,
                               const InfluenceObservation& o, double* psi, double* u) {
  int32_t last = -1;  // the record of time T
  for (int32_t k = 0; k < n; ++k) {
    const double* record = summaries + static_cast<int64_t>(k) * width;
    if (record[kRecordTime] > o.time) break;
    last = k;
    if (record[kRecordTime] <= o.entry) continue;  // not yet at risk
    const double a = o.weight * o.risk * record[kEventWeight] * record[kInverseRiskSum];
    psi[k] -= a * record[kInverseRiskSum];
    for (int32_t j = 0; j < p; ++j) u[j] -= a * (o.row[j] - record[kRiskMean + j]);
  }
  if (!o.event || last < 0) return;
  const double* own = summaries + static_cast<int64_t>(last) * width;
  psi[last] += o.weight * own[kInverseRiskSum];
  for (int32_t j = 0; j < p; ++j) u[j] += o.weight * (o.row[j] - own[kRiskMean + j]);
}

void finish_subject_influence(int32_t p, int32_t n, const double* v, double* psi, double* u, double* work) {
  for (int32_t k = 1; k < n; ++k) psi[k] += psi[k - 1];
  for (int32_t i = 0; i < p; ++i) work[i] = dot_product(v + static_cast<int64_t>(i) * p, u, p);
  for (int32_t i = 0; i < p; ++i) u[i] = work[i];
}

double robust_curve_std_error(int32_t p, double rr, const double* h, const double* influence, int64_t subjects,
                              int32_t n, int32_t k) {
  double sum = 0;
  for (int64_t i = 0; i < subjects; ++i) {
    const double* record = influence + i * (n + p);
    const double term = record[k] - dot_product(h, record + n, p);
    sum += term * term;
  }
  return rr * std::sqrt(sum);
}
