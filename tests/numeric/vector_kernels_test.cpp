// Vector kernels: summation orders, the missing and zero rules, and the
// report of floating-point conditions raised inside the masked BLAS call.
#include "numeric/vector_kernels.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "host/fp_exception_report.h"
#include "support/module_host.h"
#include "uncomputable_value.h"

namespace {

std::array<int, 5> reports;
void count_report(int32_t kind) { ++reports.at(kind); }

class VectorKernelTest : public ModuleHostTest {
 protected:
  VectorKernelTest() {
    reports = {};
    host_.tables().install<host_service::host_report_fp_exception>(&count_report);
  }
};

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(VectorKernelTest, DotProductAddsProductsPairByPair) {
  // Left to right, 1e16 + 1 + 1 rounds back to 1e16 twice; adding the pair
  // (1 + 1) at once keeps it: 1e16 + 2. An odd last product comes last.
  const double x[5] = {1e16, 0, 1, 1, 3};
  const double y[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(dot_product(x, y, 4), 1e16 + 2);
  EXPECT_EQ(dot_product(x, y, 5), 1e16 + 2 + 3);
  EXPECT_EQ(dot_product(x, y, 0), 0.0);
}

TEST_F(VectorKernelTest, PackedRowDotReadsTheRowThenDownTheColumn) {
  // Packed 3 x 3: A(0,0)=1, A(1,0)=2, A(1,1)=3, A(2,0)=4, A(2,1)=5, A(2,2)=6.
  const double a[6] = {1, 2, 3, 4, 5, 6};
  const double x[3] = {1, 10, 100};
  EXPECT_EQ(packed_row_dot(a + 0, 0, x, 3), 1 + 20 + 400);
  EXPECT_EQ(packed_row_dot(a + 1, 1, x, 3), 2 + 30 + 500);
  EXPECT_EQ(packed_row_dot(a + 3, 2, x, 3), 4 + 50 + 600);
  EXPECT_EQ(packed_row_dot(a + 3, 2, x, 2), 4 + 50);
}

TEST_F(VectorKernelTest, ScaledAdditionsWithZeroMultipliersDoNotReadTheSource) {
  const double nan = std::nan("");
  const double x[4] = {kInf, nan, kInf, nan};
  std::vector<double> y = {1, 2, 3, 4}, out(4);
  fp_safe_axpy(y.data(), x, 4, 0.0);
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3, 4}));
  scaled_add(out.data(), y.data(), x, 4, -0.0);
  EXPECT_EQ(out, y);
  add_multiple(out.data(), y.data(), x, 4, 0.0);
  EXPECT_EQ(out, y);
  EXPECT_EQ(reports, (std::array<int, 5>{}));
}

TEST_F(VectorKernelTest, ScaledAdditionsComputeInAndOutOfPlace) {
  for (int32_t n : {1, 2, 3, 7}) {
    std::vector<double> x(n), y(n), out(n);
    for (int32_t i = 0; i < n; ++i) {
      x[i] = i + 1;
      y[i] = 10 * (i + 1);
    }
    scaled_add(out.data(), y.data(), x.data(), n, 2.0);
    std::vector<double> strided_y(2 * n, 0.0), strided_x(3 * n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i], 12.0 * (i + 1));
      strided_y[2 * i] = y[i];
      strided_x[3 * i] = x[i];
    }
    fp_safe_axpy_strided_y(strided_y.data(), 2, x.data(), n, 2.0);
    std::vector<double> contiguous = y;
    fp_safe_axpy_strided_x(contiguous.data(), strided_x.data(), 3, n, 2.0);
    vector_add(y.data(), y.data(), x.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(strided_y[2 * i], 12.0 * (i + 1));
      EXPECT_EQ(contiguous[i], 12.0 * (i + 1));
      EXPECT_EQ(y[i], 11.0 * (i + 1));
    }
  }
}

TEST_F(VectorKernelTest, MaskedBlasCallReportsOnlyTheFirstConditionAndKeepsOlderFlags) {
  // Element 0 overflows, element 1 is inf - inf (invalid): only overflow is
  // reported.
  std::vector<double> y = {1e308, -kInf, 1};
  const std::vector<double> x = {1e308, kInf, 1};
  fp_safe_axpy(y.data(), x.data(), 3, 1.0);
  EXPECT_EQ(reports[kFpOverflow], 1);
  EXPECT_EQ(reports[kFpInvalidOperation], 0);
  std::vector<double> z = {1, -kInf, 1};
  fp_safe_axpy(z.data(), x.data(), 3, 1.0);
  EXPECT_EQ(reports[kFpInvalidOperation], 1);
  EXPECT_EQ(reports[kFpOverflow], 1);
  // A long vector, whose overflow lies far beyond the first elements.
  std::vector<double> long_y(30000, 1.0), long_x(30000, 1.0);
  long_y[25000] = long_x[25000] = 1e308;
  fp_safe_axpy(long_y.data(), long_x.data(), 30000, 1.0);
  EXPECT_EQ(reports[kFpOverflow], 2);
  EXPECT_EQ(long_y[29999], 2.0);
}

// Inside a pass that holds one watch, the pass-checked kernels report
// update by update what the watched kernels report: the first condition of
// each update (overflow before invalid), an update's condition after an
// earlier update's, and one raised while a condition from outside the
// updates stands, which the pass's watch reports at its end. The counts
// after every step, and the values, are the same either way.
TEST_F(VectorKernelTest, PassCheckedKernelsReportUpdateByUpdateAsTheWatchedOnes) {
  using Axpy = void (*)(double*, const double*, int32_t, double);
  using RankOne = int32_t (*)(const double*, int32_t, double, double*);
  auto scenario = [](Axpy axpy, RankOne rank1) {
    reports = {};
    std::vector<std::array<int, 5>> steps;
    std::vector<double> values;
    {
      const MaskedBlasCall pass;
      const std::vector<double> x = {1e308, kInf, 1};
      std::vector<double> both = {1e308, -kInf, 1};  // overflow and inf - inf
      axpy(both.data(), x.data(), 3, 1.0);
      steps.push_back(reports);
      std::vector<double> invalid = {1, -kInf, 1};
      axpy(invalid.data(), x.data(), 3, 1.0);
      steps.push_back(reports);
      std::vector<double> a(6, 0.0);
      const double big[3] = {1e200, 1e200, 1};
      rank1(big, 3, 1.0, a.data());  // overflows
      steps.push_back(reports);
      volatile double outside = 1e308;
      outside = outside * 10;  // overflow outside the updates, left standing
      std::vector<double> quiet = {1, 2, 3};
      axpy(quiet.data(), x.data() + 2, 1, 1.0);
      axpy(quiet.data(), invalid.data(), 3, 0.5);
      std::vector<double> again = {1, -kInf, 1};
      axpy(again.data(), x.data(), 3, 1.0);  // invalid, reported at once
      steps.push_back(reports);
      for (const auto* v : {&both, &invalid, &a, &quiet, &again}) values.insert(values.end(), v->begin(), v->end());
    }
    steps.push_back(reports);  // the pass's watch reports the overflow left standing
    return std::make_pair(steps, values);
  };
  const auto watched = scenario(&fp_safe_axpy, &packed_rank1_update);
  const auto checked = scenario(&pass_checked_axpy, &pass_checked_rank1_update);
  ASSERT_EQ(watched.first.size(), checked.first.size());
  for (size_t i = 0; i < watched.first.size(); ++i) EXPECT_EQ(watched.first[i], checked.first[i]) << "step " << i;
  EXPECT_EQ(watched.first.back()[kFpOverflow], 3);
  EXPECT_EQ(watched.first.back()[kFpInvalidOperation], 2);
  ASSERT_EQ(watched.second.size(), checked.second.size());
  for (size_t i = 0; i < watched.second.size(); ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(watched.second[i]), std::bit_cast<uint64_t>(checked.second[i])) << i;
}

TEST_F(VectorKernelTest, RankOneUpdateRefusesMissingAndZeroAndSkipsZeroRows) {
  std::vector<double> a = {1, 1, 1};
  const double missing_x[2] = {make_missing_value(0xD1), 1};
  EXPECT_EQ(packed_rank1_update(missing_x, 2, 1.0, a.data()), 0);
  const double x[2] = {0, 2};
  EXPECT_EQ(packed_rank1_update(x, 2, 0.0, a.data()), 0);
  EXPECT_EQ(packed_rank1_update(x, 2, make_missing_value(0xD2), a.data()), 0);
  EXPECT_EQ(a, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(packed_rank1_update(x, 2, 1.0, a.data()), 1);
  EXPECT_EQ(a, (std::vector<double>{1, 1, 5}));
  const double y[3] = {1, 2, 3};
  std::vector<double> b(6, 0.0);
  EXPECT_EQ(packed_rank1_update(y, 3, 0.5, b.data()), 1);
  EXPECT_EQ(b, (std::vector<double>{0.5, 1, 2, 1.5, 3, 4.5}));
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& expected) {
  for (size_t e = 0; e < got.size(); ++e)
    EXPECT_EQ(std::bit_cast<uint64_t>(got[e]), std::bit_cast<uint64_t>(expected[e])) << "element " << e;
}

// The batch kernels on rows[0..m) of length n against the one-row kernels
// called row by row, from the same starting values, to the last bit;
// returns the batch's matrix.
std::vector<double> expect_batch_bits_of_single_rows(const double* const* rows, const double* c, int32_t m,
                                                     int32_t n) {
  std::vector<double> one_at_a_time(static_cast<size_t>(n) * (n + 1) / 2, 0.5);
  std::vector<double> batched = one_at_a_time;
  std::vector<double> sum_one_at_a_time(static_cast<size_t>(n), -0.25);
  std::vector<double> sum_batched = sum_one_at_a_time;
  for (int32_t r = 0; r < m; ++r) {
    add_rank1_unwatched(rows[r], n, c[r], one_at_a_time.data());
    add_scaled_unwatched(sum_one_at_a_time.data(), rows[r], n, c[r]);
  }
  add_rank1_batch_unwatched(rows, c, m, n, batched.data());
  add_scaled_batch_unwatched(sum_batched.data(), rows, c, m, n);
  expect_same_bits(batched, one_at_a_time);
  expect_same_bits(sum_batched, sum_one_at_a_time);
  return batched;
}

// A batch of rows gives the bits of the same rows added one at a time:
// rows of mixed magnitudes (so that another order of additions would round
// differently) and zeros where a row must be skipped (in one of them beside
// an infinite element, so that a skip missed gives NaN). The lengths take
// in matrix rows shorter than four, rows of whole groups of four and rows
// whose last group overlaps the one before it.
TEST_F(VectorKernelTest, BatchesMatchRowsAddedOneAtATime) {
  constexpr int32_t kLongest = 13;
  std::vector<double> values(static_cast<size_t>(kRankOneBatchRows) * kLongest);
  for (size_t e = 0; e < values.size(); ++e) values[e] = (e % 3 == 0 ? 1e8 : 1.0) / static_cast<double>(e + 3);
  values[1] = 0.0;                  // row 0 skips matrix row 1
  values[kLongest] = kInf;          // row 1 is infinite in column 0 ...
  values[kLongest + 2] = 0.0;       // ... and skips matrix row 2
  values[2 * kLongest + 2] = -0.0;  // row 2 skips matrix row 2 as well
  values[3 * kLongest + 9] = 0.0;   // row 3 skips matrix row 9
  const double* rows[kRankOneBatchRows];
  for (int32_t r = 0; r < kRankOneBatchRows; ++r) rows[r] = &values[static_cast<size_t>(r) * kLongest];
  double c[kRankOneBatchRows];
  for (int32_t r = 0; r < kRankOneBatchRows; ++r) c[r] = (r % 2 == 0 ? 0.75 : -2.5e-3) * std::pow(1e3, r % 3);
  for (const int32_t n : {1, 2, 3, 4, 5, 7, 8, 10, kLongest})
    for (int32_t m = 1; m <= kRankOneBatchRows; ++m) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", m = " << m);
      const std::vector<double> batched = expect_batch_bits_of_single_rows(rows, c, m, n);
      if (n >= 3 && m >= 2) {
        EXPECT_FALSE(std::isnan(batched[3])) << "row 1 skips element (2, 0)";
      }
    }
}

// A full batch whose rows hold no zero takes the kernels' vector road: every
// length up to 24 (every tail of a row of groups of four, overlapping or
// not) and every batch size, on rows laid out at an odd stride like the
// records the walks read (so that the groups of four are not aligned),
// gives the bits of the rows added one at a time.
TEST_F(VectorKernelTest, FullBatchesWithoutZerosMatchRowsAddedOneAtATime) {
  constexpr int32_t kLongest = 24;
  constexpr int32_t kStride = 23 + kLongest;
  std::vector<double> values(static_cast<size_t>(kRankOneBatchRows) * kStride + 1);
  for (size_t e = 0; e < values.size(); ++e)
    values[e] = (e % 3 == 0 ? 1e8 : e % 3 == 1 ? -1.0 : 3e-5) / static_cast<double>(e + 7);
  const double* rows[kRankOneBatchRows];
  for (int32_t r = 0; r < kRankOneBatchRows; ++r) rows[r] = &values[1 + static_cast<size_t>(r) * kStride];
  double c[kRankOneBatchRows];
  for (int32_t r = 0; r < kRankOneBatchRows; ++r) c[r] = (r % 2 == 0 ? 0.625 : -3.5e-3) * std::pow(1e3, r % 3);
  for (int32_t n = 1; n <= kLongest; ++n)
    for (int32_t m = 1; m <= kRankOneBatchRows; ++m) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", m = " << m);
      expect_batch_bits_of_single_rows(rows, c, m, n);
    }
}

TEST_F(VectorKernelTest, ExtremesAndSumsOfShortAndEmptyVectors) {
  const double v[2] = {-3, 2};
  EXPECT_EQ(max_abs_element(v, 2), 3.0);
  EXPECT_EQ(max_abs_element(v, 0), 0.0);
  EXPECT_EQ(vector_max(v, 2), 2.0);
  EXPECT_EQ(std::bit_cast<uint64_t>(vector_max(v, 0)), 0xFFFFD10000000000ull);
  EXPECT_EQ(vector_sum(v, 0), 0.0);
  std::vector<double> many(37);
  for (int i = 0; i < 37; ++i) many[i] = i;
  EXPECT_EQ(vector_sum(many.data(), 37), 666.0);
  std::vector<double> scaled(37);
  scale_vector(scaled.data(), many.data(), 37, -2.0);
  EXPECT_EQ(scaled[36], -72.0);
}

}  // namespace
