// Direct-adjusted survival points on the ten-subject fit: the curve is the
// average of the subjects' own covariate-set curves; its gradient is the
// derivative of W S_bar with respect to the coefficient, the baseline
// hazard refitted at each coefficient (central differences); its standard
// error is positive and finite, and weights count as repeated rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "survival/covariate_set_curves.h"
#include "survival/direct_adjusted_point.h"
#include "tests/survival/adjusted_point_of_rows.h"
#include "tests/survival/ten_subject_fixture.h"
#include "uncomputable_value.h"

namespace {

// The subjects as centred adjustment rows (x - m, offset 0, weight).
std::vector<double> centred_rows(double m, double weight_of_first = 1) {
  std::vector<double> rows;
  for (const Subject& s : kSubjects) rows.insert(rows.end(), {s.x - m, 0, rows.empty() ? weight_of_first : 1});
  return rows;
}

TEST(DirectAdjustedPoint, IsTheAverageOfTheSubjectsCurvesWithTheDerivativeAsGradient) {
  const double m = mean_covariate();
  const std::vector<double> records = cumulated_records(m);
  const std::vector<double> rows = centred_rows(m);
  const int64_t n = static_cast<int64_t>(std::size(kSubjects));
  const double sigma[] = {kVariance};
  for (size_t k = 0; k < records.size() / kRecordLength; ++k) {
    const double* record = &records[k * kRecordLength];
    double gradient = 0, work = 0;
    const AdjustedPoint point = adjusted_point_of_rows(1, rows.data(), n, n, &kBeta, record, sigma, &gradient, &work);

    // The average of the covariate-set curves of the same rows.
    double average = 0;
    for (const Subject& s : kSubjects) {
      double row[kBaselineCurveRowLength], dx[1], v_work[1];
      set_covariate_set_predictor(1, &s.x, &kBeta, false, sigma, v_work, row);
      const double rr = start_stratum_curve(1, &s.x, &m, &kBeta, false, row, dx);
      write_curve_row({1.96, 1, 2, true, false, false, false, false}, rr, 0, record, row);
      average += row[kCurveSurvival] / n;
    }
    EXPECT_NEAR(point.survival, average, 1e-14) << "t=" << record[kRecordTime];

    // W S_bar(b) with the baseline refitted at b, differenced at b +- h.
    const double h = 1e-5;
    double sums[2];
    for (int side = 0; side < 2; ++side) {
      const double b = kBeta + (side == 0 ? h : -h);
      const double hazard = cumulated_records(m, b)[k * kRecordLength + kRecordCumulativeHazard];
      sums[side] = 0;
      for (const Subject& s : kSubjects) sums[side] += std::exp(-std::exp(b * (s.x - m)) * hazard);
    }
    EXPECT_NEAR(gradient, (sums[0] - sums[1]) / (2 * h), 1e-7) << "t=" << record[kRecordTime];
    EXPECT_GT(point.std_error, 0);
    EXPECT_TRUE(std::isfinite(point.std_error));
    EXPECT_NEAR(point.std_error,
                std::sqrt(gradient * gradient * kVariance +
                          point.weighted_risk * point.weighted_risk * record[kRecordHazardVariance]) / n,
                1e-15);
  }
}

TEST(DirectAdjustedPoint, AWeightCountsAsRepeatedRows) {
  const double m = mean_covariate();
  const std::vector<double> records = cumulated_records(m);
  const double sigma[] = {kVariance};
  std::vector<double> repeated = centred_rows(m);
  repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + 3);  // the first row twice
  const std::vector<double> weighted = centred_rows(m, 2);
  double g1 = 0, g2 = 0, work = 0;
  const double* record = &records[2 * kRecordLength];
  const AdjustedPoint a = adjusted_point_of_rows(1, repeated.data(), 11, 11, &kBeta, record, sigma, &g1, &work);
  const AdjustedPoint b = adjusted_point_of_rows(1, weighted.data(), 10, 11, &kBeta, record, sigma, &g2, &work);
  EXPECT_NEAR(a.survival, b.survival, 1e-15);
  EXPECT_NEAR(a.std_error, b.std_error, 1e-15);
  EXPECT_NEAR(g1, g2, 1e-14);
}

// Rows sharing a risk: repeated rows, and rows that differ but whose
// predictors are equal (x = (1, 0) and (0, 1) with equal coefficients);
// with weights and offsets. The gathered sums give what the average over
// every row gives, computed here row by row at each of three points.
TEST(DirectAdjustedPoint, RowsSharingARiskGiveTheRowByRowAverage) {
  constexpr int32_t p = 2;
  const double beta[p] = {0.3, 0.3};
  // x1, x2, offset, weight
  const std::vector<double> rows = {1,   0,   0,   1,    0, 1, 0,   2,   -0.5, 0.7, 0.2, 1.5, 1, 0, 0, 1,
                                    0.4, 0.4, 0,   0.5,  0, 1, 0,   1,   -0.5, 0.7, 0.2, 0.5, 2, -1, -0.3, 3};
  const int64_t n = static_cast<int64_t>(rows.size() / (p + 2));
  const double sigma[] = {0.04, -0.01, 0.09};  // packed 2 x 2
  double total = 0;
  for (int64_t i = 0; i < n; ++i) total += rows[i * (p + 2) + p + 1];
  // Lambda0 at the kRecord* places, V0, and Q for the two columns.
  const double records[][kRecordHazardGradient + p] = {
      {0, 0.05, 1, 0, 0.0004, 0.01, -0.02}, {0, 0.4, 3, 0, 0.003, 0.1, 0.05}, {0, 2.5, 8, 0, 0.04, -0.3, 0.6}};
  for (const auto& record : records) {
    const double hazard = record[kRecordCumulativeHazard];
    double survival = 0, a = 0, g[p] = {0, 0};
    for (int64_t i = 0; i < n; ++i) {
      const double* row = &rows[i * (p + 2)];
      const double r = std::exp(beta[0] * row[0] + beta[1] * row[1] + row[p]);
      const double s = std::exp(-r * hazard), w = row[p + 1];
      survival += w * s;
      a += w * r * s;
      for (int32_t k = 0; k < p; ++k) g[k] += w * r * s * (record[kRecordHazardGradient + k] - hazard * row[k]);
    }
    const double variance = sigma[0] * g[0] * g[0] + 2 * sigma[1] * g[0] * g[1] + sigma[2] * g[1] * g[1] +
                            a * a * record[kRecordHazardVariance];
    double gradient[p], work[p];
    const AdjustedPoint point = adjusted_point_of_rows(p, rows.data(), n, total, beta, record, sigma, gradient, work);
    // Only the order of the sums differs: agreement to rounding.
    EXPECT_NEAR(point.survival, survival / total, 1e-14);
    EXPECT_NEAR(point.weighted_risk, a, 1e-13);
    EXPECT_NEAR(gradient[0], g[0], 1e-13);
    EXPECT_NEAR(gradient[1], g[1], 1e-13);
    EXPECT_NEAR(point.std_error, std::sqrt(variance) / total, 1e-14);
  }
  // Eight rows, four risks (predictors 0.3 four times, 0.26 twice, 0.24,
  // and about 0), each once, ascending, with its rows' weight and sums.
  std::vector<double> risks(n), weights(n), sums(n * p);
  std::vector<RowRisk> order(n);
  AdjustmentRisks gathered{risks.data(), weights.data(), sums.data(), 0};
  gather_adjustment_risks(p, rows.data(), n, beta, order.data(), &gathered);
  ASSERT_EQ(gathered.count, 4);
  EXPECT_TRUE(std::is_sorted(risks.begin(), risks.begin() + 4));
  EXPECT_NEAR(risks[3], std::exp(0.3), 1e-15);
  EXPECT_EQ(weights[3], 5);
  EXPECT_EQ(sums[3 * p], 2);
  EXPECT_EQ(sums[3 * p + 1], 3);
}

// The row of a point: its limits by the chosen transform, and no log-log
// value where the survival is 1.
TEST(DirectAdjustedPoint, RowsCarryTheLimitsAndTransforms) {
  double row[kBaselineCurveRowLength];
  write_adjusted_row({0.5, 0.1, 0}, 7, 1.959963984540054, &compute_cl_log, row);
  EXPECT_EQ(row[kCurveTime], 7);
  EXPECT_NEAR(row[kCurveLower], 0.33785, 5e-6);
  EXPECT_NEAR(row[kCurveUpper], 0.73996, 5e-6);
  EXPECT_NEAR(row[kCurveLogLogSurvival], std::log(std::log(2.0)), 1e-15);
  write_adjusted_row({1, 0, 0}, 0, 1.959963984540054, &compute_cl_loglog, row);
  EXPECT_EQ(row[kCurveLogSurvival], 0);
  EXPECT_TRUE(is_missing(row[kCurveLogLogSurvival]) && is_missing(row[kCurveLower]));
}

}  // namespace
