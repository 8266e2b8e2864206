// The records a plain fit holds in its record block come out of the sort in
// the order of a plain stable sort of the data set's rows by time
// descending (equal times in input order, -0 with 0, missing times dropped
// by the pass), whatever THREADS and CPUCOUNT= say. Each row's covariate is
// its row number, so the order of the records' (centred) covariates is the
// order of the rows they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/thread_option_runs.h"

namespace {

constexpr const char* kProgram = "tolma data=rows; model time*status(0) = x;";

// Rows of "time" text, one for each row of the data set; an empty text is a
// missing time.
std::string data_set(const std::vector<std::string>& times) {
  std::string csv = "time,status,x\n";
  for (size_t row = 0; row < times.size(); ++row)
    csv += times[row] + "," + std::to_string(row % 3 != 0 ? 1 : 0) + "," + std::to_string(row + 1) + "\n";
  return csv;
}

// The rank of each value among the values.
std::vector<size_t> ranks(const std::vector<double>& values) {
  std::vector<size_t> order(values.size()), rank(values.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  for (size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  return rank;
}

// The covariates of the rows in the order of a stable sort by descending
// time, rows with a missing time left out.
std::vector<double> stably_sorted_covariates(const std::vector<std::string>& times) {
  std::vector<std::pair<double, double>> rows;
  for (size_t row = 0; row < times.size(); ++row)
    if (!times[row].empty()) rows.emplace_back(std::stod(times[row]), static_cast<double>(row + 1));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<double> covariates;
  for (const auto& row : rows) covariates.push_back(row.second);
  return covariates;
}

class ObservationBlockOrderTest : public RiskSetFixture {
 protected:
  // The covariates of the block's records, in the block's order.
  std::vector<double> block_covariates() {
    std::vector<double> covariates;
    prepare(kProgram, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(state.data.observations_in_block, 1);
      for (const std::vector<double>& record : stratum_records(state, state.data.strata_list))
        covariates.push_back(record.back());
    });
    return covariates;
  }

  void expect_stable_order(const std::vector<std::string>& times, const std::string& label) {
    write_data("rows", data_set(times));
    const std::vector<double> expected = stably_sorted_covariates(times);
    expect_same_bits_under_thread_options(host_.options(), [&] {
      const std::vector<double> covariates = block_covariates();
      EXPECT_EQ(ranks(covariates), ranks(expected)) << label;
      return covariates;
    });
  }
};

TEST_F(ObservationBlockOrderTest, SmallBlocksTakeTheOrderOfAStableSort) {
  const struct {
    const char* label;
    std::vector<std::string> times;
  } cases[] = {
      {"one record", {"4"}},
      {"already sorted", {"9", "7", "7", "3", "1"}},
      {"reversed", {"1", "2", "3", "5", "8", "13"}},
      {"ties in input order", {"5", "2", "5", "5", "2", "8", "5"}},
      {"missing times", {"", "3", "", "6", "3", ""}},
      {"-0 and 0", {"0", "-0", "1", "-0", "0", "2"}},
      {"times apart in their last bits", {"1000000.375", "1000000.125", "1000000.375", "1000000.25", "1", "2.5e-300"}},
      // 1, 1.5 and 1 + 2^-33 differ in 33 bits of their words.
      {"times that vary in one bit more than a key",
       {"1", "1.000000000116415321826934814453125", "1.5", "1", "1.5", "1.000000000116415321826934814453125"}},
  };
  for (const auto& one : cases) expect_stable_order(one.times, one.label);
}

// Enough rows for the places to be sorted in buckets on the threads and the
// records to move through several buckets of the permutation; the times
// vary in more bits than a key keeps, so runs of equal keys are ordered by
// the whole times, among them one run longer than a chunk of places.
TEST_F(ObservationBlockOrderTest, ALargeBlockTakesTheOrderOfAStableSortOnEveryThreadCount) {
  constexpr int32_t kRows = 150000;
  std::vector<std::string> times;
  char text[40];
  for (int32_t row = 0; row < kRows; ++row) {
    if (row % 997 == 0) {
      times.emplace_back();
    } else if (row % 2 == 0) {
      // One time and times 2^-40 apart from it: the same key, most of them.
      std::snprintf(text, sizeof text, "%.17g", 700.0 + std::ldexp(row % 5, -40));
      times.emplace_back(text);
    } else {
      std::snprintf(text, sizeof text, "%d", (row * 7919) % 1000);
      times.emplace_back(row % 13 == 0 ? "-0" : text);
    }
  }
  expect_stable_order(times, "large");
}

}  // namespace
