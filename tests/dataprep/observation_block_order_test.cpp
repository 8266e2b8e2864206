// The records a plain fit holds in its record block come out of the sort in
// the order of a plain stable sort of the data set's rows by stratum (with
// STRATA), then time descending (equal times in input order, -0 with 0,
// missing times dropped by the pass), whatever THREADS and CPUCOUNT= say.
// Each row's covariate is its row number: the records' covariates, centred
// on their stratum's mean, step from the stratum's first one as the row
// numbers of the rows they came from do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/thread_option_runs.h"

namespace {

constexpr const char* kProgram = "tolma data=rows; model time*status(0) = x;";
constexpr const char* kStrataProgram = "tolma data=rows; model time*status(0) = x; strata s;";
constexpr const char* kFreqStrataProgram = "tolma data=rows; model time*status(0) = x; strata s; freq f;";

// The stratum of a row when there are `strata`: strata listed in
// ascending order, rows of each spread over the data set.
int stratum_of(size_t row, int strata) { return strata == 0 ? 0 : static_cast<int>((row * 7) % 11) % strata; }

// Rows of "time" text, one for each row of the data set; an empty text is a
// missing time.
std::string data_set(const std::vector<std::string>& times, int strata) {
  std::string csv = "time,status,x,s\n";
  for (size_t row = 0; row < times.size(); ++row)
    csv += times[row] + "," + std::to_string(row % 3 != 0 ? 1 : 0) + "," + std::to_string(row + 1) + "," +
           std::to_string(stratum_of(row, strata)) + "\n";
  return csv;
}

// Each stratum's covariates less the stratum's first one, to the nearest
// whole number (the centring rounds them by far less than a half).
std::vector<std::vector<double>> steps_from_first(const std::vector<std::vector<double>>& strata) {
  std::vector<std::vector<double>> steps;
  for (const std::vector<double>& covariates : strata) {
    steps.emplace_back();
    for (const double covariate : covariates) steps.back().push_back(std::round(covariate - covariates[0]));
  }
  return steps;
}

// The covariates of the rows of each stratum in the order of a stable sort
// by stratum, then descending time, rows with a missing time left out.
std::vector<std::vector<double>> stably_sorted_covariates(const std::vector<std::string>& times, int strata) {
  struct Row {
    int stratum;
    double time, covariate;
  };
  std::vector<Row> rows;
  for (size_t row = 0; row < times.size(); ++row)
    if (!times[row].empty())
      rows.push_back({stratum_of(row, strata), std::stod(times[row]), static_cast<double>(row + 1)});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.stratum != b.stratum ? a.stratum < b.stratum : a.time > b.time;
  });
  std::vector<std::vector<double>> covariates;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k == 0 || rows[k].stratum != rows[k - 1].stratum) covariates.emplace_back();
    covariates.back().push_back(rows[k].covariate);
  }
  return covariates;
}

class ObservationBlockOrderTest : public RiskSetFixture {
 protected:
  // The covariates of each stratum's records, in the block's order.
  std::vector<std::vector<double>> block_covariates(const char* program) {
    std::vector<std::vector<double>> covariates;
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(state.data.observations_in_block, 1);
      const RiskSetRecord layout = risk_set_record_layout(&state.settings, &state.design, &state.data);
      for (const StratumNode* node : strata(state)) {
        covariates.emplace_back();
        for (const std::vector<double>& record : stratum_records(state, node))
          covariates.back().push_back(record[layout.values]);
      }
    });
    return covariates;
  }

  void expect_stable_order(const std::vector<std::string>& times, const std::string& label, int strata = 0) {
    write_data("rows", data_set(times, strata));
    expect_order(strata == 0 ? kProgram : kStrataProgram, steps_from_first(stably_sorted_covariates(times, strata)),
                 label);
  }

  // The block's order under every thread option, against the covariates'
  // steps from each stratum's first that a stable sort gives.
  void expect_order(const char* program, const std::vector<std::vector<double>>& expected, const std::string& label) {
    expect_same_bits_under_thread_options(host_.options(), [&] {
      const std::vector<std::vector<double>> covariates = block_covariates(program);
      EXPECT_EQ(steps_from_first(covariates), expected) << label;
      std::vector<double> flat;
      for (const std::vector<double>& stratum : covariates) flat.insert(flat.end(), stratum.begin(), stratum.end());
      return flat;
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
// records to move through several regions of the permutation, on one
// thread as on several;
// the times vary in more bits than a key keeps, so runs of equal keys are
// ordered by the whole times, among them one run longer than a chunk of
// places. Without strata, and with five strata whose places take the top
// bits of the keys.
TEST_F(ObservationBlockOrderTest, ALargeBlockTakesTheOrderOfAStableSortOnEveryThreadCount) {
  // More rows than three threads' counts of the keys' prefixes, and than a
  // region of the permutation holds.
  constexpr int32_t kRows = 300000;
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
      std::snprintf(text, sizeof text, "%d", static_cast<int>(int64_t{row} * 7919 % 1000));
      times.emplace_back(row % 13 == 0 ? "-0" : text);
    }
  }
  expect_stable_order(times, "large");
  expect_stable_order(times, "large, five strata", 5);
}

}  // namespace

namespace {

// The read writes the time of each record it holds into the sort's places:
// rows it does not hold (no stratum) leave no place, and rows it holds but
// the pass leaves out (a missing covariate, a FREQ below one or missing, a
// missing time) keep theirs, so that every other record keeps its own time.
// More rows than two chunks of places, the times in runs of ties that cross
// the chunks' ends.
TEST_F(ObservationBlockOrderTest, TheTimesTheReadPlacesOrderTheRecordsItHolds) {
  constexpr int32_t kRows = 150000;
  constexpr int kStrata = 3;
  struct Row {
    int stratum;
    double time, covariate;
  };
  std::string csv = "time,status,x,s,f\n";
  std::vector<Row> used;
  for (int32_t row = 0; row < kRows; ++row) {
    const bool no_stratum = row % 17 == 5, no_time = row % 991 == 3, no_covariate = row % 23 == 7;
    const char* freq = row % 29 == 11 ? "0.5" : row % 31 == 13 ? "" : row % 2 == 0 ? "1" : "3";
    // Runs of 40000 rows of one time, one stratum in three of them a time of its own.
    const int stratum = static_cast<int>(row % kStrata);
    const int time = 9 - row / 40000 + (stratum == 2 ? 20 : 0);
    csv += (no_time ? std::string() : std::to_string(time)) + "," + std::to_string(row % 3 != 0 ? 1 : 0) + "," +
           (no_covariate ? std::string() : std::to_string(row + 1)) + "," +
           (no_stratum ? std::string() : std::to_string(stratum)) + "," + freq + "\n";
    if (!no_stratum && !no_time && !no_covariate && freq[0] != '\0' && std::string(freq) != "0.5")
      used.push_back({stratum, static_cast<double>(time), static_cast<double>(row + 1)});
  }
  write_data("rows", csv);
  std::stable_sort(used.begin(), used.end(), [](const Row& a, const Row& b) {
    return a.stratum != b.stratum ? a.stratum < b.stratum : a.time > b.time;
  });
  std::vector<std::vector<double>> expected;
  for (size_t k = 0; k < used.size(); ++k) {
    if (k == 0 || used[k].stratum != used[k - 1].stratum) expected.emplace_back();
    expected.back().push_back(used[k].covariate);
  }
  expect_order(kFreqStrataProgram, steps_from_first(expected), "rows left out");
}

}  // namespace
