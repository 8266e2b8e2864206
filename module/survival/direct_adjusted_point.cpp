#include "survival/direct_adjusted_point.h"

#include <cmath>

#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "survival/covariate_set_curves.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

AdjustedPoint compute_adjusted_point(int32_t p, const double* rows, int64_t n, double total_weight,
                                     const double* beta, const double* record, const double* sigma,
                                     double* gradient, double* work) {
  const double hazard = record[kRecordCumulativeHazard];
  const double* q = record + kRecordHazardGradient;
  for (int32_t k = 0; k < p; ++k) gradient[k] = 0;
  double survival_sum = 0, a = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double* row = rows + i * (p + 2);
    const double weight = row[p + 1];
    const double r = trap_exp(dot_product(row, beta, p) + row[p]);
    const double s = trap_exp(-r * hazard);
    survival_sum += weight * s;
    a += weight * r * s;
    for (int32_t k = 0; k < p; ++k) gradient[k] += weight * r * s * (q[k] - hazard * row[k]);
  }
  double variance = 0;
  quadratic_form(p, sigma, gradient, 1, &variance, work, 0);
  variance += a * a * record[kRecordHazardVariance];
  return {survival_sum / total_weight, std::sqrt(variance > 0 ? variance : 0) / total_weight, a};
}

void write_adjusted_row(const AdjustedPoint& point, double time, double z, ConfidenceLimitFn limits, double* row) {
  const double s = point.survival;
  row[kCurveTime] = time;
  row[kCurveSurvival] = s;
  row[kCurveStdErr] = point.std_error;
  limits(s, point.std_error, z, &row[kCurveLower], &row[kCurveUpper]);
  const bool inside = s > 0 && s < 1;
  row[kCurveLogSurvival] = s > 0 ? std::log(s) : make_missing_value(kMissingKindUncomputable);
  row[kCurveLogLogSurvival] = inside ? std::log(-std::log(s)) : make_missing_value(kMissingKindUncomputable);
}
