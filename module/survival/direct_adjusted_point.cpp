/*
 * Condenses a group's rows into one entry per distinct relative risk, then evaluates the averaged
 * survival and its standard error from those entries and one baseline record, and lays the point
 * out as an output row. Gathering comes first; it depends on the coefficients but not on the time,
 * so one gathering can serve many points.
 */
#include "survival/direct_adjusted_point.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "survival/covariate_set_curves.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

// The exponentials of a point are taken this many risks at a time.
constexpr int32_t kRiskBatch = 256;

// The bits of a risk: r >= 0, so they order as the values do (a NaN after
// every number), and equal bits mean the same survival at every time.
uint64_t risk_bits(double r) {
  uint64_t bits;
  std::memcpy(&bits, &r, sizeof bits);
  return bits;
}

}  // namespace

void gather_adjustment_risks(int32_t p, const double* rows, int64_t n, const double* beta, RowRisk* order,
                             AdjustmentRisks* out) {
  const int32_t width = p + 2;
  for (int64_t i = 0; i < n; ++i) {
    const double* row = rows + i * width;
    order[i] = {risk_bits(trap_exp(dot_product(row, beta, p) + row[p])), i};
  }
  // The row index breaks ties because std::sort is not stable: equal risks are then summed in row
  // order, which keeps the rounding of the totals reproducible.
  std::sort(order, order + n, [](const RowRisk& x, const RowRisk& y) {
    return x.bits < y.bits || (x.bits == y.bits && x.row < y.row);
  });
  int64_t count = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double* row = rows + order[k].row * width;
    // A change of bits opens a new entry. Rows with risks 2, 0.5, 2 sort as rows 1, 0, 2 and give
    // two entries, the second adding up rows 0 and 2.
    if (k == 0 || order[k].bits != order[k - 1].bits) {
      std::memcpy(&out->risks[count], &order[k].bits, sizeof(double));
      out->weights[count] = 0;
      std::fill_n(out->row_sums + count * p, p, 0.0);
      ++count;
    }
    const int64_t g = count - 1;
    const double weight = row[p + 1];
    out->weights[g] += weight;
    for (int32_t j = 0; j < p; ++j) out->row_sums[g * p + j] += weight * row[j];
  }
  out->count = count;
}

AdjustedPoint compute_adjusted_point(int32_t p, const AdjustmentRisks& risks, double total_weight,
                                     const double* record, const double* sigma, double* gradient, double* work) {
  const double hazard = record[kRecordCumulativeHazard];
  const double* q = record + kRecordHazardGradient;
  for (int32_t k = 0; k < p; ++k) gradient[k] = 0;
  double survival_sum = 0, a = 0;
  double arguments[kRiskBatch], survivals[kRiskBatch];
  for (int64_t first = 0; first < risks.count; first += kRiskBatch) {
    const auto batch = static_cast<int32_t>(std::min<int64_t>(kRiskBatch, risks.count - first));
    for (int32_t j = 0; j < batch; ++j) arguments[j] = -risks.risks[first + j] * hazard;
    trap_exp_batch(arguments, batch, survivals);
    for (int32_t j = 0; j < batch; ++j) {
      const int64_t g = first + j;
      const double weight = risks.weights[g], s = survivals[j];
      const double rs = risks.risks[g] * s;
      const double* sums = risks.row_sums + g * p;
      survival_sum += weight * s;
      a += weight * rs;
      // The row sums already carry the weights, so only the baseline gradient is multiplied by the
      // weight here.
      for (int32_t k = 0; k < p; ++k) gradient[k] += rs * (weight * q[k] - hazard * sums[k]);
    }
  }
  double variance = 0;
  quadratic_form(p, sigma, gradient, 1, &variance, work, 0);
  variance += a * a * record[kRecordHazardVariance];
  // A variance that is not above zero, NaN included, gives a standard error of 0. The division
  // follows the root because the gradient and a belong to the undivided sum.
  return {survival_sum / total_weight, std::sqrt(variance > 0 ? variance : 0) / total_weight, a};
}

void write_adjusted_row(const AdjustedPoint& point, double time, double z, ConfidenceLimitFn limits, double* row) {
  const double s = point.survival;
  row[kCurveTime] = time;
  row[kCurveSurvival] = s;
  row[kCurveStdErr] = point.std_error;
  limits(s, point.std_error, z, &row[kCurveLower], &row[kCurveUpper]);
  // At S = 1 log S is 0 and is kept, while log(-log S) goes missing; at S = 0 both are missing.
  const bool inside = s > 0 && s < 1;
  row[kCurveLogSurvival] = s > 0 ? std::log(s) : make_missing_value(kMissingKindUncomputable);
  row[kCurveLogLogSurvival] = inside ? std::log(-std::log(s)) : make_missing_value(kMissingKindUncomputable);
}
