// The frailty tables' Wald statistics of a block of the covariance, b' A^-1 b
// and trace(A^-1 B), from the dense engine's inverse against the same
// statistics from sweeping the bordered matrix [A, b; b', 0] pivot by pivot,
// to 1e-10 relative; the same bits on one thread and on four; a block with a
// singular pivot and a block that is not positive semidefinite.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extmodels/frailty_fit.h"
#include "host/kernel_name_values.h"
#include "host/module_globals.h"
#include "inference/bordered_wald.h"
#include "missing_values.h"
#include "numeric/dense_engine.h"
#include "packed_index.h"
#include "support/module_host.h"

namespace {

constexpr double kRelativeAgreement = 1e-10;
constexpr double kSweepTolerance = 1e-12;  // the tolerance relative to each pivot's diagonal element

using Vector = std::vector<double>;

// A packed symmetric positive-definite matrix of order n (diagonally
// dominant with off-diagonal elements uniform on (-1, 1)), the covariance's
// stand-in.
Vector random_positive_definite(int32_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(-1, 1);
  Vector a(packed_triangle_count(n));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < i; ++j) a[packed_index(i, j)] = uniform(rng);
  for (int32_t i = 0; i < n; ++i) {
    double row = 0;
    for (int32_t j = 0; j < n; ++j)
      if (j != i) row += std::fabs(a[packed_index(std::max(i, j), std::min(i, j))]);
    a[packed_diagonal_index(i)] = row + 0.5 + std::fabs(uniform(rng));
  }
  return a;
}

struct Statistics {
  double chi_square;
  double df;
  double df2;
};

// The statistics by sweeping [A, b; b', 0] over A's pivots in order, each
// refused at most its diagonal element times the tolerance: minus the
// corner, the pivots swept, and sum_ab (A_SS^-1)_ab B_ab over them.
Statistics swept_statistics(const Vector& block, int32_t first, int32_t count, const double* values,
                            const Vector& second) {
  Vector bordered(packed_triangle_count(count + 1));
  Vector tolerances(count);
  std::string status(count + 1, '0');
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j <= i; ++j) bordered[packed_index(i, j)] = block[packed_index(first + i, first + j)];
    bordered[packed_index(count, i)] = values[i];
    tolerances[i] = block[packed_diagonal_index(first + i)] * kSweepTolerance;
  }
  const WaldResult wald = sweep_wald_statistic(bordered.data(), count + 1, nullptr, tolerances.data(), count, status.data());
  double df2 = 0;
  for (int32_t a = 0; a < count; ++a)
    for (int32_t b = 0; b <= a; ++b)
      if (status[a] == '1' && status[b] == '1')
        df2 += (a == b ? 1 : 2) * bordered[packed_index(a, b)] * second[packed_index(first + a, first + b)];
  return {wald.chi_square, wald.df, df2};
}

class FrailtyBlockWaldTest : public ModuleHostTest {
 protected:
  // The statistics of block_wald_test with an engine of `threads` threads
  // over a matrix of order n.
  Statistics engine_statistics(const Vector& block, int32_t n, int32_t first, int32_t count, const double* values,
                               const Vector& second, int32_t threads) {
    Statistics s{};
    run_step([&] {
      host_.name_values().set("host.cpucorecount", "8");
      int32_t status = -1;
      FrailtyWork engine{};
      engine.engine = create_dense_context(module_globals().host_vector->step_pool, nullptr, &status);
      ASSERT_EQ(status, kDenseSuccess);
      ASSERT_EQ(set_dense_option(engine.engine, 0, threads), kDenseSuccess);
      ASSERT_EQ(start_dense_workers(engine.engine), 0);
      Vector dense_work(3 * static_cast<size_t>(n) * (n + 1));
      std::string marks(n + 1, ' ');
      engine.work = dense_work.data();
      engine.singular_marks = marks.data();
      Vector bordered(packed_triangle_count(count + 1)), tolerances(count);
      std::vector<int32_t> pivots(count);
      std::string sweep_status(count + 1, ' ');
      const WaldWork work{bordered.data(), sweep_status.data(), pivots.data(), tolerances.data()};
      const BlockWald test =
          block_wald_test(block.data(), first, count, values, kSweepTolerance, second.data(), &engine, work);
      s = {test.wald.chi_square, test.wald.df, test.df2};
      destroy_dense_context(&engine.engine);
    });
    return s;
  }
};

void expect_close(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, kRelativeAgreement * std::fabs(expected)) << what;
}

TEST_F(FrailtyBlockWaldTest, EngineInverseGivesTheSweptStatisticsOnAnyThreadCount) {
  constexpr int32_t n = 40;
  std::mt19937_64 rng(20261220);
  const Vector covariance = random_positive_definite(n, rng);
  const Vector sandwich = random_positive_definite(n, rng);
  std::normal_distribution<double> normal;
  Vector values(n);
  for (double& v : values) v = normal(rng);
  // The whole matrix (the global test) and its trailing block (the frailties' row).
  for (const int32_t first : {0, 15}) {
    const int32_t count = n - first;
    const Statistics swept = swept_statistics(covariance, first, count, values.data() + first, sandwich);
    const Statistics one = engine_statistics(covariance, n, first, count, values.data() + first, sandwich, 1);
    const Statistics four = engine_statistics(covariance, n, first, count, values.data() + first, sandwich, 4);
    expect_close(one.chi_square, swept.chi_square, "chi-square");
    expect_close(one.df2, swept.df2, "effective df");
    EXPECT_EQ(one.df, count);
    EXPECT_EQ(std::memcmp(&one, &four, sizeof one), 0) << "one thread against four, first " << first;
    // trace(A^-1 A) is the order of A.
    expect_close(engine_statistics(covariance, n, first, count, values.data() + first, covariance, 1).df2, count,
                 "trace of the identity");
  }
}

TEST_F(FrailtyBlockWaldTest, SingularAndIndefiniteBlocksGiveTheSweptStatistics) {
  // V = [[2, 0.5], [0.5, 1]], b = (1, -1): b' V^-1 b = 16/7; a third pivot
  // of zero variance (a parameter the inverse left out) adds nothing.
  const Vector singular = {2, 0.5, 1, 0, 0, 0};
  // Positive diagonal but not positive semidefinite: the factor refuses it.
  const Vector indefinite = {1, 2, 1, 0.1, 0.2, 3};
  const Vector values = {1, -1, 0.5};
  const Vector sandwich = {1, 0.2, 2, 0.1, 0.3, 1.5};
  const struct {
    const char* what;
    const Vector& block;
    double df;
  } cases[] = {{"a singular pivot", singular, 2}, {"an indefinite block", indefinite, 2}};
  for (const auto& c : cases) {
    const Statistics swept = swept_statistics(c.block, 0, 3, values.data(), sandwich);
    const Statistics engine = engine_statistics(c.block, 3, 0, 3, values.data(), sandwich, 1);
    expect_close(engine.chi_square, swept.chi_square, c.what);
    expect_close(engine.df2, swept.df2, c.what);
    EXPECT_EQ(engine.df, c.df) << c.what;
  }
  EXPECT_NEAR(engine_statistics(singular, 3, 0, 3, values.data(), sandwich, 1).chi_square, 16.0 / 7, 1e-14);
}

}  // namespace
