// The SWEEP operator: what a swept packed matrix holds, the pivot rules and
// status characters, and the identity of the threaded and serial steps.
#include "numeric/sweep_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_entries.h"
#include "numeric/packed_test_matrix.h"
#include "support/module_host.h"
#include "sweep_pivot_step.h"

namespace {

class SweepTest : public ModuleHostTest {
 protected:
  // Sweeps every candidate of a whole matrix, serially, with no options.
  int32_t sweep_all(std::vector<double>& a, std::string& status, double tolerance,
                    double* log_det = nullptr, const char* options = nullptr,
                    std::vector<double>* scale = nullptr) {
    const int32_t n = static_cast<int32_t>(status.size());
    std::vector<double> work(n);
    return sweep_matrix(a.data(), 0, n - 1, n, status.data(), scale ? scale->data() : nullptr,
                        work.data(), tolerance, log_det, options, nullptr, 0);
  }
};

// A positive definite matrix with determinant 54 and inverse (1/54) x
// [[23,-11,9,-16],[-11,17,-9,10],[9,-9,27,-18],[-16,10,-18,44]].
const std::vector<std::vector<double>> kMatrix = {
    {4, 2, 0, 1}, {2, 5, 1, 0}, {0, 1, 3, 1}, {1, 0, 1, 2}};

TEST_F(SweepTest, SweepingEveryPivotGivesTheInverseAndLogDeterminant) {
  std::vector<double> a = pack_lower(kMatrix);
  std::string status = "0000";
  double log_det = -1;
  EXPECT_EQ(sweep_all(a, status, 1e-12, &log_det), 4);
  EXPECT_EQ(status, "1111");
  const double inverse[4][4] = {
      {23, -11, 9, -16}, {-11, 17, -9, 10}, {9, -9, 27, -18}, {-16, 10, -18, 44}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(packed_at(a, i, j), inverse[i][j] / 54, 1e-15) << i << j;
  EXPECT_NEAR(log_det, std::log(54.0), 1e-14);
}

TEST_F(SweepTest, PartlySweptMatrixHoldsInverseSchurComplementAndSignedCoefficients) {
  // Pivots 0 and 2 swept (values from an independent computation):
  // inverse of M_SS = diag(1/4, 1/3); Schur complement [[11/3, -5/6],
  // [-5/6, 17/12]]; coefficients c(1,0) = 1/2, c(3,0) = 1/4, c(1,2) =
  // c(3,2) = 1/3, stored negated where the unswept index is the column.
  std::vector<double> a = pack_lower(kMatrix);
  std::string status = "0000";
  std::vector<double> u(4), v(4);
  ASSERT_TRUE(sweep_pivot_step(a.data(), 2, 4, status.data(), 0.0, u.data(), v.data()));
  ASSERT_TRUE(sweep_pivot_step(a.data(), 0, 4, status.data(), 0.0, u.data(), v.data()));
  EXPECT_EQ(status, "1010");
  const double expected[4][4] = {{0.25, 0, 0, 0},
                                 {0.5, 11.0 / 3, 0, 0},
                                 {0, -1.0 / 3, 1.0 / 3, 0},
                                 {0.25, -5.0 / 6, 1.0 / 3, 17.0 / 12}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(packed_at(a, i, j), expected[i][j], 1e-15) << i << j;
}

TEST_F(SweepTest, SweepingAPivotTwiceRestoresTheMatrixAndItsStatus) {
  const std::vector<double> original = pack_lower(kMatrix);
  std::vector<double> a = original;
  std::string status = "0100";
  std::vector<double> work(4);
  host_sweep_pivot(a.data(), 1, 4, status.data(), work.data(), 0.0);  // undo pivot 1
  host_sweep_pivot(a.data(), 2, 4, status.data(), work.data(), 0.0);
  EXPECT_EQ(status, "0010");
  host_sweep_pivot(a.data(), 2, 4, status.data(), work.data(), 0.0);
  host_sweep_pivot(a.data(), 1, 4, status.data(), work.data(), 0.0);
  EXPECT_EQ(status, "0100");
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], original[i], 1e-14) << i;
}

TEST_F(SweepTest, BorderedInformationGivesNewtonStepAndScoreStatistic) {
  // Information [[4,2,0],[2,5,1],[0,1,3]] bordered by the score (0.5, -1.25, 2):
  // I^-1 g = (18.5, -26, 38) / 44 and g' I^-1 g = 117.75 / 44.
  std::vector<double> a = pack_lower(
      {{4, 2, 0, 0.5}, {2, 5, 1, -1.25}, {0, 1, 3, 2}, {0.5, -1.25, 2, 0}});
  std::string status = "0000";
  std::vector<double> work(4);
  EXPECT_EQ(sweep_matrix(a.data(), 0, 2, 4, status.data(), nullptr, work.data(), 1e-12, nullptr, "0",
                         nullptr, 0),
            3);
  EXPECT_EQ(status, "1110");
  EXPECT_NEAR(packed_at(a, 3, 0), 18.5 / 44, 1e-15);
  EXPECT_NEAR(packed_at(a, 3, 1), -26.0 / 44, 1e-15);
  EXPECT_NEAR(packed_at(a, 3, 2), 38.0 / 44, 1e-15);
  EXPECT_NEAR(packed_at(a, 3, 3), -117.75 / 44, 1e-14);
}

TEST_F(SweepTest, DependentPivotIsRefusedLeftUnsweptAndZeroedOnRequest) {
  // Column 2 is column 0 plus column 1: after sweeping 0 and 1 its pivot is
  // 0 and must not be swept.
  const std::vector<std::vector<double>> full = {{2, 1, 3}, {1, 3, 4}, {3, 4, 7}};
  for (const char* options : {"d0", "d0z"}) {
    std::vector<double> a = pack_lower(full);
    std::string status = "222";
    std::vector<double> scale(3);
    double log_det = 0;
    EXPECT_EQ(sweep_all(a, status, 1e-12, &log_det, options, &scale), 2) << options;
    EXPECT_EQ(std::count(status.begin(), status.end(), '1'), 2) << options;
    const size_t dependent = status.find('0');
    ASSERT_NE(dependent, std::string::npos);
    EXPECT_NEAR(log_det, std::log(5.0), 1e-14) << options;  // the swept 2 x 2 block
    if (std::strchr(options, 'z') != nullptr) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(packed_at(a, dependent, j), 0.0) << j;
    }
  }
}

TEST_F(SweepTest, PivotChoiceFollowsRatiosMarginAndScale) {
  // A rank-one matrix x x': once one pivot is swept every other pivot is 0,
  // so the status shows which pivot was chosen first. A later row must beat
  // the best ratio by more than 1.053671212772351e-8; a zero scale entry
  // excludes a pivot however large.
  struct Case {
    std::vector<double> diagonal;
    std::vector<double> scale;  // empty: none
    std::string status;
  };
  const std::vector<Case> cases = {
      {{1, 3, 2}, {}, "010"},
      {{2, 2 + 1e-9, 1}, {}, "100"},
      {{2, 2 + 1e-7, 1}, {}, "010"},
      {{1, 9, 2}, {1, 0, 1}, "001"},
      {{1, 9, 2}, {1, 10, 1}, "001"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> full(3, std::vector<double>(3));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) full[i][j] = std::sqrt(c.diagonal[i]) * std::sqrt(c.diagonal[j]);
    std::vector<double> a = pack_lower(full);
    std::vector<double> scale = c.scale;
    std::string status = "000";
    EXPECT_EQ(sweep_all(a, status, 1e-10, nullptr, nullptr, scale.empty() ? nullptr : &scale), 1);
    EXPECT_EQ(status, c.status) << c.diagonal[1];
  }
}

TEST_F(SweepTest, ToleranceSignDecidesWhetherNegativePivotsAreSwept) {
  struct Case {
    double tolerance;
    std::string status;
  };
  for (const Case& c : std::vector<Case>{{0.0, "101"}, {-1.0, "011"}, {-0.5, "111"}}) {
    std::vector<double> a = pack_lower({{1, 0, 0}, {0, -5, 0}, {0, 0, 2}});
    std::string status = "000";
    sweep_all(a, status, c.tolerance);
    EXPECT_EQ(status, c.status) << c.tolerance;
    if (status[1] == '1') {
      EXPECT_DOUBLE_EQ(packed_at(a, 1, 1), -0.2);
    }
  }
}

TEST_F(SweepTest, OneByOneAndEmptyRanges) {
  std::vector<double> a = {4.0};
  std::string status = "0";
  double log_det = 0;
  EXPECT_EQ(sweep_all(a, status, 0.0, &log_det), 1);
  EXPECT_EQ(a[0], 0.25);
  EXPECT_EQ(status, "1");
  EXPECT_DOUBLE_EQ(log_det, std::log(4.0));

  // First pivot after the last: nothing is swept, but '0' still resets.
  std::vector<double> b = pack_lower(kMatrix);
  std::string status4 = "2222";
  std::vector<double> work(4);
  EXPECT_EQ(sweep_matrix(b.data(), 3, 2, 4, status4.data(), nullptr, work.data(), 0.0, nullptr, "0",
                         nullptr, 0),
            0);
  EXPECT_EQ(status4, "0000");
  EXPECT_EQ(b, pack_lower(kMatrix));
}

TEST_F(SweepTest, ZeroPivotIsRefusedZeroedAndItsDependenciesRecorded) {
  // Row 2 of the swept matrix holds the coefficients of the dependent
  // column 2 = column 0 + column 1 on the swept pivots.
  std::vector<double> a = pack_lower({{2, 1, 3}, {1, 3, 4}, {3, 4, 7}});
  std::string status = "000";
  std::vector<double> work(3);
  const int32_t length = 3;
  std::vector<double> dependencies(9, 0.0);
  SingularityRecord record{&length, dependencies.data()};
  EXPECT_EQ(sweep_or_zero_pivot(a.data(), 0, 3, status.data(), work.data(), 1e-10, &record), 1);
  EXPECT_EQ(sweep_or_zero_pivot(a.data(), 1, 3, status.data(), work.data(), 1e-10, &record), 1);
  EXPECT_EQ(sweep_or_zero_pivot(a.data(), 2, 3, status.data(), work.data(), 1e-10, &record), 0);
  EXPECT_EQ(status, "110");
  EXPECT_EQ(dependencies[0], 1.0);
  EXPECT_EQ(dependencies[4], 1.0);
  EXPECT_NEAR(dependencies[0 * 3 + 2], 1.0, 1e-14);  // (j = 0, k = 2)
  EXPECT_NEAR(dependencies[1 * 3 + 2], 1.0, 1e-14);  // (j = 1, k = 2)
  for (int j = 0; j < 3; ++j) EXPECT_EQ(packed_at(a, 2, j), 0.0);
}

TEST_F(SweepTest, CheckedSweepRefusesAPivotThatWouldSpoilASweptOne) {
  // Near-collinear pivots 0 and 1 with correlation r, r^2 = 1 - 2e-4: pivot
  // 1 passes its own test (2e-4 > t) but would raise the scaled swept
  // diagonal of 0 to about 100 / 2e-4 = 5e5, above 1/t = 1e5.
  const double r = std::sqrt(1 - 2e-4);
  std::vector<double> a = pack_lower({{1, r, 0}, {r, 1, 0}, {0, 0, 1}});
  std::vector<double> scale = {100, 1, 1};
  std::string status = "000";
  std::vector<double> work(3), coefficients(3, 9.0);
  int32_t conflict = 7;
  for (int32_t k : {0, 2}) {
    EXPECT_EQ(sweep_pivot_checked(a.data(), k, 3, status.data(), scale.data(), nullptr, work.data(),
                                  1e-5, &conflict, nullptr),
              0);
    EXPECT_EQ(conflict, -1);
  }
  EXPECT_EQ(status, "101");
  const std::vector<double> before = a;
  EXPECT_EQ(sweep_pivot_checked(a.data(), 1, 3, status.data(), scale.data(), coefficients.data(),
                                work.data(), 1e-5, &conflict, nullptr),
            0);
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(status, "101");
  EXPECT_EQ(a, before);
  // The coefficients of pivot 0 on the model with 1 swept in its place: 0 on
  // the unswept 0, r on pivot 1, 0 on the independent pivot 2.
  EXPECT_EQ(coefficients[0], 0.0);
  EXPECT_NEAR(coefficients[1], r, 1e-12);
  EXPECT_NEAR(coefficients[2], 0.0, 1e-15);

  // Its own pivot too small: the conflict is the pivot itself.
  std::vector<double> b = pack_lower({{1, 0}, {0, 1e-7}});
  std::string status2 = "00";
  EXPECT_EQ(sweep_pivot_checked(b.data(), 1, 2, status2.data(), nullptr, nullptr, work.data(), 1e-5,
                                &conflict, "z"),
            0);
  EXPECT_EQ(conflict, 1);
  EXPECT_EQ(status2, "00");
  EXPECT_EQ(packed_at(b, 1, 1), 0.0);
}

TEST_F(SweepTest, FillByStatusWritesRowsAndColumnsOfUnsweptParameters) {
  std::vector<double> a(10, 1.0);
  EXPECT_EQ(fill_packed_by_status(a.data(), 4, "1021", -3.0), 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) {
      const bool touched = i == 1 || j == 1;
      EXPECT_EQ(packed_at(a, i, j), touched ? -3.0 : 1.0) << i << j;
    }
  EXPECT_EQ(fill_packed_by_status(a.data(), 0, "", 0.0), 0);
}

// A well-conditioned matrix of order n: diagonal n + 1, off-diagonal values
// in (-1, 1) from a fixed sequence.
std::vector<double> make_test_matrix(int32_t n) {
  std::vector<double> a(static_cast<size_t>(n) * (n + 1) / 2);
  uint64_t state = 12345;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const double r = static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1;
      a[static_cast<size_t>(i) * (i + 1) / 2 + j] = i == j ? n + 1.0 : r;
    }
  return a;
}

TEST_F(SweepTest, ThreadedAndSerialSweepsAreIdenticalBitForBit) {
  const int32_t n = 300;
  const std::vector<double> original = make_test_matrix(n);
  std::vector<double> serial = original, threaded = original;
  std::string serial_status(n, '0'), threaded_status(n, '0');
  std::vector<double> serial_scale(n), threaded_scale(n), work(n);
  double serial_det = 0, threaded_det = 0;
  const int32_t serial_count =
      sweep_matrix(serial.data(), 0, n - 1, n, serial_status.data(), serial_scale.data(), work.data(),
                   1e-12, &serial_det, "d", nullptr, 0);
  const int32_t threaded_count =
      sweep_matrix(threaded.data(), 0, n - 1, n, threaded_status.data(), threaded_scale.data(),
                   work.data(), 1e-12, &threaded_det, "d", nullptr, 4);
  EXPECT_EQ(serial_count, n);
  EXPECT_EQ(threaded_count, n);
  EXPECT_EQ(serial_status, threaded_status);
  EXPECT_EQ(std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(double)), 0);
  EXPECT_EQ(serial_det, threaded_det);
  // The worker count from the host's "host.cpucount" gives the same result.
  std::vector<double> by_host_count = original;
  std::string host_count_status(n, '0');
  sweep_matrix(by_host_count.data(), 0, n - 1, n, host_count_status.data(), threaded_scale.data(),
               work.data(), 1e-12, nullptr, "d", nullptr, -1);
  EXPECT_EQ(std::memcmp(serial.data(), by_host_count.data(), serial.size() * sizeof(double)), 0);
  for (const std::string& line : log_) EXPECT_EQ(line.find("not available"), std::string::npos) << line;
  // And the result is the inverse: row 0 of A times column 0 of A^-1.
  double product = 0;
  for (int32_t j = 0; j < n; ++j) product += packed_at(original, 0, j) * packed_at(serial, j, 0);
  EXPECT_NEAR(product, 1.0, 1e-12);
}

TEST_F(SweepTest, ThreadedPoolSharesThePackedTriangleEvenly) {
  SweepPool pool{};
  start_sweep_pool(4, 1000, 0, 0, &pool);
  ASSERT_EQ(pool.sequential, 0);
  const int32_t bounds[5] = {0, 500, 707, 866, 1000};
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(pool.tasks[w].first_row, bounds[w]);
    EXPECT_EQ(pool.tasks[w].end_row, bounds[w + 1]);
  }
  stop_sweep_pool(&pool);

  SweepPool small{};
  start_sweep_pool(4, 249, 0, 0, &small);
  EXPECT_EQ(small.sequential, 1);
  stop_sweep_pool(&small);
}

}  // namespace
