// Differences of direct-adjusted curves: the merged time grid and the
// records carried onto it, and the standard errors of strata (independent
// baselines) and of groups (one shared baseline) on the ten-subject fit.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "survival/direct_adjusted_point.h"
#include "survival/survival_differences.h"
#include "tests/survival/adjusted_point_of_rows.h"
#include "tests/survival/ten_subject_fixture.h"

namespace {

TEST(SurvivalDifferences, MergedTimesAndRecordsCarriedOntoThem) {
  const double a[] = {1, 3, 5}, b[] = {2, 3, 7};
  const double* lists[] = {a, b, nullptr};
  const int32_t counts[] = {3, 3, 0};
  double merged[6];
  ASSERT_EQ(merge_event_times(lists, counts, 3, merged), 5);
  EXPECT_EQ(std::vector<double>(merged, merged + 5), (std::vector<double>{1, 2, 3, 5, 7}));

  // A stratum with events at 3 and 5 (t, S, g, A): survival 1 with gradient
  // and A of 0 before its first time, its last estimate after its last.
  const double records[] = {3, 0.8, 0.1, 0.01, 5, 0.6, 0.2, 0.03};
  double out[5 * 4];
  realign_curve_records(1, records, 2, merged, 5, out);
  const std::vector<double> expected = {1, 1, 0, 0, 2, 1, 0, 0, 3, 0.8, 0.1, 0.01, 5, 0.6, 0.2, 0.03, 7, 0.6, 0.2, 0.03};
  EXPECT_EQ(std::vector<double>(out, out + 20), expected);
}

// Two adjusted curves on the stratum of the ten subjects: the subjects as
// they are, and with x raised by 1.
TEST(SurvivalDifferences, StrataAddTheirBaselineTermsGroupsShareOne) {
  const double m = mean_covariate();
  const std::vector<double> records = cumulated_records(m);
  const double sigma[] = {kVariance};
  const int32_t n = static_cast<int32_t>(std::size(kSubjects));
  std::vector<double> rows[2];
  for (const Subject& s : kSubjects) {
    rows[0].insert(rows[0].end(), {s.x - m, 0, 1});
    rows[1].insert(rows[1].end(), {s.x + 1 - m, 0, 1});
  }
  double work[2];
  for (size_t k = 0; k < records.size() / kRecordLength; ++k) {
    const double* record = &records[k * kRecordLength];
    double group[2][5], strata[2][4];
    for (int g = 0; g < 2; ++g) {
      double gradient = 0, scratch = 0;
      const AdjustedPoint point =
          adjusted_point_of_rows(1, rows[g].data(), n, n, &kBeta, record, sigma, &gradient, &scratch);
      const double a = point.weighted_risk, v0 = record[kRecordHazardVariance];
      const double group_record[] = {record[kRecordTime], point.survival, gradient, a, v0};
      const double strata_record[] = {record[kRecordTime], point.survival, gradient, a * a * v0};
      std::copy(group_record, group_record + 5, group[g]);
      std::copy(strata_record, strata_record + 4, strata[g]);
    }
    const SurvivalDifference between_groups = group_survival_difference(1, group[0], group[1], sigma, n, work);
    const SurvivalDifference between_strata = strata_survival_difference(1, strata[0], strata[1], sigma, n, work);
    EXPECT_GT(between_groups.difference, 0);  // a larger x, a lower curve
    EXPECT_DOUBLE_EQ(between_groups.difference, between_strata.difference);
    EXPECT_TRUE(std::isfinite(between_groups.std_error) && between_groups.std_error > 0);
    // The shared baseline partly cancels between groups; independent
    // baselines only add.
    EXPECT_LT(between_groups.std_error, between_strata.std_error);

    // A curve against itself: no difference and no error within a stratum;
    // across strata the two baselines still vary.
    EXPECT_EQ(group_survival_difference(1, group[0], group[0], sigma, n, work).std_error, 0);
    const SurvivalDifference self = strata_survival_difference(1, strata[0], strata[0], sigma, n, work);
    EXPECT_EQ(self.difference, 0);
    EXPECT_NEAR(self.std_error, std::sqrt(2 * strata[0][3]) / n, 1e-15);
  }
}

}  // namespace
