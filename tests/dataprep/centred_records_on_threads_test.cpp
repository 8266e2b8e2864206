// A stratum's plain records, written into the record block by the pass, are
// centred in place on the fit's workers once the stratum is large enough to
// share (more than a few chunks of records). Over 30,000 observations with
// a rescaled WEIGHT and an OFFSET, every record is centred once: the
// weighted sums of the centred values and offsets vanish (a chunk left out
// or centred twice would leave its share of the mean times its weight,
// thousands of units), and the records are the same bits whatever THREADS
// and CPUCOUNT= say.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/thread_option_runs.h"

namespace {

constexpr int32_t kObservations = 30000;

std::string many_observations() {
  std::string csv = "time,status,x1,x2,w,off\n";
  for (int32_t i = 0; i < kObservations; ++i)
    csv += std::to_string(1 + (i * 7919) % 500) + "," + std::to_string(i % 3 != 0 ? 1 : 0) + "," +
           std::to_string(((i * 37) % 101) / 25.0) + "," + std::to_string(((i * 53) % 17) / 4.0 - 1) + "," +
           std::to_string(1 + i % 3) + "," + std::to_string((i % 7) / 2.0) + "\n";
  return csv;
}

class CentredRecordsOnThreadsTest : public RiskSetFixture {
 protected:
  // The stratum's records, one row each: status, WEIGHT, OFFSET, x1, x2.
  std::vector<std::vector<double>> records() {
    std::vector<std::vector<double>> rows;
    const int32_t code = prepare("tolma data=many; model time*status(0) = x1 x2 / offset=off; weight w / normalize;",
                                 [&](ProcedureState& state, int32_t result) {
                                   ASSERT_EQ(result, 0);
                                   EXPECT_EQ(state.data.block_in_memory, 1);
                                   rows = stratum_records(state, state.data.strata_list);
                                 });
    EXPECT_EQ(code, 0);
    return rows;
  }
};

TEST_F(CentredRecordsOnThreadsTest, EveryRecordIsCentredOnceWhateverTheThreads) {
  write_data("many", many_observations());
  const std::vector<std::vector<double>> rows = records();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kObservations));
  // The WEIGHT values are rescaled by one factor, which leaves the weighted
  // sums of the centred values at 0 up to the rounding of 30,000 terms.
  for (const size_t value : {2u, 3u, 4u}) {
    double sum = 0, size = 0;
    for (const std::vector<double>& row : rows) {
      sum += row[1] * row[value];
      size += std::fabs(row[1] * row[value]);
    }
    EXPECT_NEAR(sum, 0.0, 1e-10 * size) << "value " << value;
  }

  expect_same_bits_under_thread_options(host_.options(), [&] {
    std::vector<double> flat;
    for (const std::vector<double>& row : records()) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
  });
}

}  // namespace
