// The two sweeps of the bordered information matrix: which pivots each
// takes, the Newton step and score statistic they leave in the border, and
// the tolerance rules.
#include "fit/pivot_sweeps.h"

#include <cmath>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "support/module_host.h"

namespace {

// A bordered block of order p + 1 (information, score, corner 0) with its
// singularity scales behind it.
std::vector<double> bordered(const std::vector<std::vector<double>>& information, const std::vector<double>& score,
                             const std::vector<double>& scales) {
  const int32_t p = static_cast<int32_t>(score.size());
  std::vector<double> block(derivative_block_length(p), 0.0);
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) block[packed_triangle_count(i) + j] = information[i][j];
  for (int32_t j = 0; j < p; ++j) block[score_row_offset(p) + j] = score[j];
  for (int32_t j = 0; j < p; ++j) block[singularity_scales_offset(p) + j] = scales[j];
  return block;
}

class PivotSweepTest : public ModuleHostTest {};

// I = [[4, 2], [2, 3]], g = (1, 2): I^-1 = [[3, -2], [-2, 4]] / 8, the
// Newton step I^-1 g = (-1, 6) / 8 and g'I^-1 g = 11/8.
const std::vector<std::vector<double>> kInformation = {{4, 2}, {2, 3}};
const std::vector<double> kScore = {1, 2};

TEST_F(PivotSweepTest, EligibleSweepLeavesStepAndScoreStatistic) {
  std::vector<double> block = bordered(kInformation, kScore, {4000, 3000});
  std::string swept(3, 'x');
  std::vector<double> work(3);
  EXPECT_EQ(sweep_eligible_pivots(block.data(), 2, "00", swept.data(), work.data(), 1e-12), 2);
  EXPECT_EQ(swept, "110");
  EXPECT_NEAR(block[score_row_offset(2)], -1.0 / 8, 1e-15);
  EXPECT_NEAR(block[score_row_offset(2) + 1], 6.0 / 8, 1e-15);
  EXPECT_NEAR(block[corner_offset(2)], -11.0 / 8, 1e-15);
  EXPECT_NEAR(block[0], 3.0 / 8, 1e-15);
}

TEST_F(PivotSweepTest, EligibleSweepSkipsParametersOutsideTheModel) {
  std::vector<double> block = bordered(kInformation, kScore, {4000, 3000});
  std::string swept(3, 'x');
  std::vector<double> work(3);
  EXPECT_EQ(sweep_eligible_pivots(block.data(), 2, "21", swept.data(), work.data(), 1e-12), 1);
  EXPECT_EQ(swept, "010");
  EXPECT_NEAR(block[corner_offset(2)], -4.0 / 3, 1e-15);  // g_1^2 / I_11
}

TEST_F(PivotSweepTest, EligibleSweepToleranceRules) {
  // x1 = 2 x0: after x0 the pivot of x1 is 0 and is refused.
  const std::vector<std::vector<double>> dependent = {{1, 2}, {2, 4}};
  const struct {
    double tolerance;
    std::vector<double> scales;
    int32_t swept;
  } cases[] = {
      {1e-12, {1000, 4000}, 1},
      // A scale of 0 means the absolute tolerance 1e-50.
      {1e-12, {0, 0}, 1},
      // A tolerance at or below 1.491668147e-154 tests every pivot against
      // that value itself.
      {1e-200, {1e300, 1e300}, 1},
  };
  for (const auto& c : cases) {
    std::vector<double> block = bordered(dependent, {1, 1}, c.scales);
    std::string swept(3, 'x');
    std::vector<double> work(3);
    EXPECT_EQ(sweep_eligible_pivots(block.data(), 2, "00", swept.data(), work.data(), c.tolerance), c.swept);
    EXPECT_EQ(swept, "100");
  }
  // A tiny but positive pivot passes the absolute tolerance when the scale
  // is 0, and is refused against a scale.
  for (const double scale : {0.0, 1.0}) {
    std::vector<double> block = bordered({{1e-40}}, {1}, {scale});
    std::string swept(2, 'x');
    std::vector<double> work(2);
    EXPECT_EQ(sweep_eligible_pivots(block.data(), 1, "0", swept.data(), work.data(), 1e-12), scale == 0.0 ? 1 : 0);
  }
}

TEST_F(PivotSweepTest, LargestFirstSweepsTheLargestDiagonalFirstAndOnlyStartPivots) {
  std::vector<double> block = bordered({{1, 0, 0}, {0, 9, 0}, {0, 0, 4}}, {1, 1, 1}, {0, 0, 0});
  std::string swept(4, 'x');
  std::vector<double> work(4);
  EXPECT_EQ(sweep_largest_pivot_first(block.data(), 3, "110", swept.data(), work.data(), 1e-12), 2);
  EXPECT_EQ(swept, "1100");
  // The scales were replaced by the diagonal.
  EXPECT_EQ(block[singularity_scales_offset(3) + 1], 9.0);
  EXPECT_EQ(block[singularity_scales_offset(3) + 2], 4.0);
}

TEST_F(PivotSweepTest, RefusedLargestPivotDoesNotBlockSmallerOnes) {
  // The largest |diagonal| is negative (not positive definite there) and is
  // refused; the other two pivots are still swept.
  std::vector<double> block = bordered({{-9, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {1, 1, 1}, {0, 0, 0});
  std::string swept(4, 'x');
  std::vector<double> work(4);
  EXPECT_EQ(sweep_largest_pivot_first(block.data(), 3, "111", swept.data(), work.data(), 1e-12), 2);
  EXPECT_EQ(swept, "0110");
  // A pivot that becomes singular once a larger one is swept (x1 = x0 / 2)
  // is refused, and the smaller x2 is still swept.
  std::vector<double> collinear = bordered({{4, 2, 0}, {2, 1, 0}, {0, 0, 0.5}}, {1, 1, 1}, {0, 0, 0});
  EXPECT_EQ(sweep_largest_pivot_first(collinear.data(), 3, "111", swept.data(), work.data(), 1e-12), 2);
  EXPECT_EQ(swept, "1010");
}

TEST_F(PivotSweepTest, NoParametersOnlySetsTheBorderMark) {
  std::vector<double> block(1, 0.0);
  std::string swept(1, 'x');
  std::vector<double> work(1);
  EXPECT_EQ(sweep_eligible_pivots(block.data(), 0, "", swept.data(), work.data(), 1e-12), 0);
  EXPECT_EQ(swept, "0");
  EXPECT_EQ(sweep_largest_pivot_first(block.data(), 0, "", swept.data(), work.data(), 1e-12), 0);
  EXPECT_EQ(swept, "0");
}

}  // namespace
