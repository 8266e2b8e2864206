// Direct-adjusted survival points on the ten-subject fit: the curve is the
// average of the subjects' own covariate-set curves; its gradient is the
// derivative of W S_bar with respect to the coefficient, the baseline
// hazard refitted at each coefficient (central differences); its standard
// error is positive and finite, and weights count as repeated rows.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "survival/covariate_set_curves.h"
#include "survival/direct_adjusted_point.h"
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
    const AdjustedPoint point = compute_adjusted_point(1, rows.data(), n, n, &kBeta, record, sigma, &gradient, &work);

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
  const AdjustedPoint a = compute_adjusted_point(1, repeated.data(), 11, 11, &kBeta, record, sigma, &g1, &work);
  const AdjustedPoint b = compute_adjusted_point(1, weighted.data(), 10, 11, &kBeta, record, sigma, &g2, &work);
  EXPECT_NEAR(a.survival, b.survival, 1e-15);
  EXPECT_NEAR(a.std_error, b.std_error, 1e-15);
  EXPECT_NEAR(g1, g2, 1e-14);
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
