// The Wald statistic of hypothesis rows through the bordered matrix, on a
// two-parameter fit worked by hand: V = [[2, 0.5], [0.5, 1]], beta = (1, -1),
// so det V = 7/4 and V^-1 = (4/7) [[1, -0.5], [-0.5, 2]].
#include "inference/bordered_wald.h"

#include <cmath>
#include <string>
#include <vector>

#include "frontend/ground/procedure_state.h"
#include "missing_values.h"
#include "packed_index.h"
#include "support/module_host.h"

namespace {

class BorderedWaldTest : public ModuleHostTest {
 protected:
  BorderedWaldTest() {
    state_.data.param_count = 2;
    state_.fit.beta = beta_.data();
    state_.fit.host_sweep_work = sweep_work_.data();
    state_.settings.singular = 1e-12;
  }

  // Tests the rows L beta + c = 0 as the CONTRAST and TEST statements do.
  WaldResult test_rows(std::vector<double> rows, const std::vector<double>& constants, std::string sweep_status) {
    const auto k = static_cast<int32_t>(constants.size());
    state_.fit.sweep_status = sweep_status.data();
    std::vector<double> bordered(packed_triangle_count(k + 1), -1.0), tolerances(k);
    std::string status(k + 1, ' ');
    drop_unestimated_weights(&state_.data, &state_.fit, rows.data(), k);
    fill_bordered_rows(&state_.data, &state_.fit, covariance_.data(), rows.data(), k, constants.data(), bordered.data());
    return sweep_bordered_rows(bordered.data(), k, state_.settings.singular, tolerances.data(), status.data());
  }

  std::vector<double> covariance_ = {2, 0.5, 1};
  std::vector<double> beta_ = {1, -1};
  std::vector<double> sweep_work_ = std::vector<double>(3);
  ProcedureState state_{};
};

TEST_F(BorderedWaldTest, RowsAreTestedOnTheRankOfTheirCovariance) {
  const struct {
    const char* what;
    std::vector<double> rows;  // k x 2, by rows
    std::vector<double> constants;
    const char* sweep_status;
    double chi_square;
    double df;
  } cases[] = {
      // beta' V^-1 beta = (4/7)(1 + 1 + 2).
      {"both parameters", {1, 0, 0, 1}, {0, 0}, "11", 16.0 / 7, 2},
      // (b1 + b2 + 0.5)^2 / (V11 + V22 + 2 V12) = 0.25 / 4.
      {"a sum with a constant", {1, 1}, {0.5}, "11", 1.0 / 16, 1},
      // The second row is twice the first: one degree of freedom, b1^2 / V11.
      {"dependent rows", {1, 0, 2, 0}, {0, 0}, "11", 0.5, 1},
      // The weight on the parameter the fit did not estimate is dropped.
      {"an unestimated parameter", {1, 3}, {0}, "10", 0.5, 1},
  };
  for (const auto& c : cases) {
    const WaldResult wald = test_rows(c.rows, c.constants, c.sweep_status);
    EXPECT_NEAR(wald.chi_square, c.chi_square, 1e-14) << c.what;
    EXPECT_EQ(wald.df, c.df) << c.what;
  }
  // The upper tail of chi-square on 2 DF is exp(-x/2).
  EXPECT_NEAR(test_rows({1, 0, 0, 1}, {0, 0}, "11").p_value, std::exp(-8.0 / 7), 1e-14);
}

TEST_F(BorderedWaldTest, ARowWithoutVarianceGivesNoTest) {
  const WaldResult wald = test_rows({0, 0}, {0}, "11");
  EXPECT_EQ(wald.df, 0);
  EXPECT_TRUE(is_missing(wald.chi_square));
  EXPECT_TRUE(is_missing(wald.p_value));
}

TEST_F(BorderedWaldTest, ListedPivotsOfTheBorderedCovarianceTestThoseCoefficients) {
  // [V, beta; beta', 0] with pivot 1 alone: b2^2 / V22.
  std::vector<double> bordered = {2, 0.5, 1, 1, -1, 0};
  const int32_t pivots[] = {1};
  const double tolerances[] = {1e-12};
  std::string status = "   ";
  const WaldResult wald = sweep_wald_statistic(bordered.data(), 3, pivots, tolerances, 1, status.data());
  EXPECT_NEAR(wald.chi_square, 1.0, 1e-15);
  EXPECT_EQ(wald.df, 1);
  EXPECT_EQ(status, "010");
}

}  // namespace
