// exp and pow that report overflow through the floating-point hook.
#include "trap_exp_pow.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "fp_exception_hook.h"
#include "uncomputable_value.h"

namespace {

// Counts are indexed by the reported kind. They live at file scope because the hook takes a plain
// function that can carry no state, and at() throws for a kind outside 0 to 4.
std::array<int, 5> reports;
void count_report(int32_t kind) { ++reports.at(kind); }

// A new fixture is built for each test, so counts start at zero. Removing the hook afterwards
// keeps later tests without this fixture from being counted.
class TrapMathTest : public ::testing::Test {
 protected:
  TrapMathTest() {
    reports = {};
    install_fp_exception_reporter(&count_report);
  }
  ~TrapMathTest() override { install_fp_exception_reporter(nullptr); }
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(TrapMathTest, ExpMatchesReferenceValuesAndItsEdges) {
  // e^x to 30 digits (computed once in multiple precision).
  struct Case {
    double x, expected;
  };
  const Case cases[] = {
      {1.0, 2.71828182845904523536028747135},
      {-1.0, 0.367879441171442321595523770161},
      {0.5, 1.64872127070012814684865078781},
      {1e-10, 1.000000000100000000005},
      {10.0, 22026.4657948067165169579006453},
      {-20.5, 1.25015286638674262893755311923e-9},
      {100.0, 2.68811714181613544841262555158e43},
      {700.0, 1.01423205473500450945532959523e304},
      {-700.0, 9.85967654375977085670537294785e-305},
      {709.78, 1.79282279439456453779339412645e308},
  };
  // The quotient is compared with one, which makes the tolerance relative; the expected values run
  // from about 1e-304 to 1e308.
  for (const Case& c : cases) EXPECT_NEAR(trap_exp(c.x) / c.expected, 1.0, 1e-13) << c.x;
  EXPECT_EQ(trap_exp(0.0), 1.0);
  EXPECT_EQ(trap_exp(1e-21), 1.0);
  // The smallest normal double is about exp(-708.396). At -708.39 the result is still normal,
  // while at -708.4 it would be subnormal and becomes zero; comparing bits also rules out negative
  // zero. None of these calls may report, underflow included.
  EXPECT_EQ(std::bit_cast<uint64_t>(trap_exp(-708.4)), 0u);
  EXPECT_GE(trap_exp(-708.39), std::numeric_limits<double>::min());
  EXPECT_EQ(reports, (std::array<int, 5>{}));
}

// The grouped exponential gives trap_exp's bits and reports: arguments
// spread over the whole plain range, groups holding an edge case beside
// plain arguments, and a short tail.
TEST_F(TrapMathTest, GroupedExpMatchesOneAtATime) {
  std::vector<double> x;
  for (int32_t i = 0; i < 4000; ++i) x.push_back(-700.0 + 1400.0 * i / 3999.0 + 1e-3 * std::sin(i));
  // These arguments have alternating signs and sizes from 2^-60 to just under 2^-10, where the
  // result is close to one.
  for (int32_t i = 0; i < 400; ++i) x.push_back(std::ldexp(1.0 + i / 400.0, -60 + i / 8) * (i % 2 ? 1 : -1));
  const double edges[] = {0.0, -0.0, 1e-21, 709.7827128933875, 710.0, -708.39, -708.4, -800.0,
                          std::nan(""), kInf, -kInf, 700.0, -700.0, 700.5, -700.5};
  // The 4400 values before this make each inserted set of four start at a multiple of four, with
  // the edge in second place among plain neighbours. The 15 sets and two more values give 4462,
  // which leaves a tail of two. Adding values earlier can shift this alignment.
  for (const double edge : edges) x.insert(x.end(), {0.5, edge, -3.25, 12.0});
  x.push_back(2.5);
  x.push_back(-1e-3);
  std::vector<double> grouped(x.size());
  trap_exp_batch(x.data(), static_cast<int32_t>(x.size()), grouped.data());
  // The counts must be saved and cleared before the single calls run, since both ways report into
  // the same array.
  const std::array<int, 5> grouped_reports = reports;
  reports = {};
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint64_t>(grouped[i]), std::bit_cast<uint64_t>(trap_exp(x[i]))) << "x = " << x[i];
  EXPECT_EQ(grouped_reports, reports);
  // Without this, two sets of counts that were both zero would pass as equal.
  EXPECT_GT(reports[kFpOverflow], 0);
}

TEST_F(TrapMathTest, ExpOverflowReportsOnceAndReturnsTheLargestDouble) {
  // Overflow saturates at the largest finite double and does not give infinity. The count is
  // cumulative within the test, hence 1 here and 2 after the second overflow.
  EXPECT_EQ(trap_exp(710.0), kLargestDouble);
  EXPECT_EQ(reports[kFpOverflow], 1);
  // Between ln(largest double) and the threshold the result still passes the
  // double range.
  EXPECT_EQ(trap_exp(709.7827128933875), kLargestDouble);
  EXPECT_EQ(reports[kFpOverflow], 2);
  EXPECT_TRUE(std::isnan(trap_exp(std::nan(""))));
}

TEST_F(TrapMathTest, PowGivesItsValuesAndReportsEachConditionOnce) {
  struct Case {
    double a, b, expected;
    int kind;  // report expected, 0 none
  };
  // An odd integral power keeps its sign on overflow, as -2 to the 1025 shows. For -2 the exponent
  // 3e9 is integral but beyond a 32-bit integer, and it is reported as a negative base. Zero to a
  // negative power gives infinity, not the largest double, and underflow gives an unreported zero.
  const Case cases[] = {
      {0.0, 0.0, 1.0, 0},
      {0.0, 3.0, 0.0, 0},
      {-0.0, 3.0, 0.0, 0},
      {0.0, -2.0, kInf, kFpOverflow},
      {-2.0, 3.0, -8.0, 0},
      {2.0, -2.0, 0.25, 0},
      {-3.0, 0.0, 1.0, 0},
      {4.0, 0.5, 2.0, 0},
      {2.0, -10.0, 1.0 / 1024, 0},
      {2.0, 1023.0, 8.98846567431158e307, 0},
      {2.0, 1024.0, kLargestDouble, kFpOverflow},
      {-2.0, 1025.0, -kLargestDouble, kFpOverflow},
      {-8.0, 1.0 / 3, kLargestDouble, kFpNegativeBase},
      {-2.0, 3e9, kLargestDouble, kFpNegativeBase},
      {2.0, 3e9, kLargestDouble, kFpOverflow},
      {0.5, 3e9, 0.0, 0},
      {1.0, 3e9, 1.0, 0},
      {1e300, 1.5, kLargestDouble, kFpOverflow},
      {1e-300, 1.5, 0.0, 0},
  };
  for (const Case& c : cases) {
    reports = {};
    const double value = trap_pow(c.a, c.b);
    EXPECT_EQ(value, c.expected) << c.a << "^" << c.b;
    // Kind 0 stands for no report, so for such rows the counts of kinds 1 to 4 must all stay zero.
    for (int kind = 1; kind <= 4; ++kind)
      EXPECT_EQ(reports[kind], kind == c.kind ? 1 : 0) << c.a << "^" << c.b << " kind " << kind;
  }
  // Non-integral powers against 30-digit references.
  EXPECT_NEAR(trap_pow(2.5, 3.7) / 29.6741325364208544808522216067, 1.0, 1e-15);
  EXPECT_NEAR(trap_pow(0.3, -7.25) / 6178.32718247386554177000543345, 1.0, 1e-15);
  // The reference belongs to the stored double nearest 1.0000000001, so it differs from e^0.25 =
  // 1.2840254167 from the eighth decimal on. The huge exponent magnifies errors in the logarithm,
  // hence the wider tolerance.
  EXPECT_NEAR(trap_pow(1.0000000001, 2.5e9) / 1.28402544323187627532925297677, 1.0, 1e-13);
}

// Infinities count as missing along with NaN because their exponent bits are also all ones. The
// largest double and the smallest subnormal mark the two ends of what still counts as present.
TEST(MissingValueTest, ExponentAllOnesIsMissingAndKindsAreBuilt) {
  EXPECT_EQ(std::bit_cast<uint64_t>(make_missing_value(0xD1)), 0xFFFFD10000000000ull);
  EXPECT_TRUE(is_missing(make_missing_value(0xD1)));
  EXPECT_EQ(is_missing(kInf), 1);
  EXPECT_EQ(is_missing(-kInf), 1);
  EXPECT_EQ(is_missing(std::nan("")), 1);
  EXPECT_EQ(is_missing(kLargestDouble), 0);
  EXPECT_EQ(is_missing(std::numeric_limits<double>::denorm_min()), 0);
  EXPECT_EQ(is_missing(0.0), 0);
}

}  // namespace
