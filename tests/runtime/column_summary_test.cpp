// The host's summaries of numeric columns (host_summarize_numeric_columns):
// the same bits as one plain loop over the rows on any number of threads,
// the summaries kept with the data set, and a refusal without a message
// wherever a read of the data set would not deliver exactly its rows.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/column_summaries.h"
#include "data/data_set_store.h"
#include "data/data_table.h"
#include "data/input_data_set.h"
#include "host/host_entries.h"
#include "missing_values.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The summary by the plain rule: a value with all exponent bits set is
// missing; a later value replaces the smallest only when it is smaller.
NumericColumnSummary loop_summary(const std::vector<double>& values) {
  NumericColumnSummary s{0, kInfinity, -kInfinity};
  for (double x : values) {
    if ((std::bit_cast<uint64_t>(x) & kMissingExponent) == kMissingExponent) {
      ++s.missing_count;
    } else {
      if (x < s.minimum) s.minimum = x;
      if (x > s.maximum) s.maximum = x;
    }
  }
  return s;
}

void expect_same_bits(const NumericColumnSummary& got, const NumericColumnSummary& want, const std::string& what) {
  EXPECT_EQ(got.missing_count, want.missing_count) << what;
  EXPECT_EQ(std::bit_cast<uint64_t>(got.minimum), std::bit_cast<uint64_t>(want.minimum)) << what;
  EXPECT_EQ(std::bit_cast<uint64_t>(got.maximum), std::bit_cast<uint64_t>(want.maximum)) << what;
}

// Columns over several row ranges: values of both signs with missing
// values of every kind and infinities among them; zeros of both signs in
// one range and in different ones (the first of them is the one kept); and
// a column with no value that is not missing.
rt::DataTable wide_table(int64_t rows) {
  rt::DataTable table;
  table.observation_count = rows;
  const auto column = [&](const char* name, auto value) {
    rt::DataVariable v;
    v.name = name;
    v.numbers.resize(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i) v.numbers[static_cast<size_t>(i)] = value(i);
    table.variables.push_back(std::move(v));
  };
  const int64_t range = rt::ColumnSummaries::kRangeRows;
  column("mixed", [](int64_t i) {
    if (i % 97 == 3) return make_missing_value(i % 2 ? kMissingOrdinary : missing_letter_kind('C'));
    if (i % 1001 == 5) return i % 2 ? kInfinity : -kInfinity;
    return static_cast<double>((i * 7919) % 100003) * (i % 3 ? 0.25 : -0.5);
  });
  column("negative_zero_first",
         [range](int64_t i) { return i == 10 ? -0.0 : (i == 20 || i == range + 10 ? 0.0 : 1.0 + i); });
  column("zero_first", [range](int64_t i) { return i == 10 ? 0.0 : (i == 20 || i == 2 * range + 1 ? -0.0 : 1.0 + i); });
  column("all_missing", [](int64_t) { return make_missing_value(kMissingUnderscore); });
  return table;
}

TEST(ColumnSummaries, TheSameBitsAsOneLoopOnAnyNumberOfThreads) {
  for (const int64_t rows : {int64_t{0}, int64_t{1}, 3 * rt::ColumnSummaries::kRangeRows + 17}) {
    const rt::DataTable table = wide_table(rows);
    for (const int threads : {1, 2, 4}) {
      rt::ColumnSummaries summaries;
      std::vector<NumericColumnSummary> got(4);
      ASSERT_TRUE(summaries.summarize(table, {0, 1, 2, 3}, threads, got.data()));
      for (int c = 0; c < 4; ++c) {
        const rt::NumberColumn& numbers = table.variables[c].numbers;
        expect_same_bits(got[c], loop_summary(std::vector<double>(numbers.begin(), numbers.end())),
                         table.variables[c].name + ", " + std::to_string(rows) + " rows, " +
                             std::to_string(threads) + " threads");
      }
    }
  }
  const rt::DataTable table = wide_table(3 * rt::ColumnSummaries::kRangeRows);
  rt::ColumnSummaries summaries;
  NumericColumnSummary zeros[2];
  ASSERT_TRUE(summaries.summarize(table, {1, 2}, 4, zeros));
  EXPECT_TRUE(std::signbit(zeros[0].minimum));
  EXPECT_FALSE(std::signbit(zeros[1].minimum));
}

class ColumnSummaryServiceTest : public ModuleHostTest {
 protected:
  ColumnSummaryServiceTest() { host_.data_sets().library().set_work_folder(work_.path()); }

  DataSetHandle* open(const std::string& name) {
    std::string error;
    DataSetHandle* handle = host_.data_sets().open_input(name, &error);
    EXPECT_NE(handle, nullptr) << error;
    return handle;
  }

  // The summaries of variables `numbers`, or the refusal's status.
  HostStatus summarize(DataSetHandle* handle, const std::vector<int32_t>& numbers,
                       std::vector<NumericColumnSummary>* summaries, int64_t* observations) {
    summaries->assign(numbers.size(), {});
    return host_summarize_numeric_columns(handle, numbers.data(), static_cast<int32_t>(numbers.size()),
                                          summaries->data(), observations);
  }

  ScratchFolder work_;
};

TEST_F(ColumnSummaryServiceTest, SummarizesTheRowsAReadDelivers) {
  std::string text = "x,y,name\n";
  for (int i = 0; i < 150000; ++i)
    text += std::to_string((i * 37) % 1009 - 500) + "," + (i % 5000 == 7 ? ".B" : std::to_string(i) + ".5") + ",n\n";
  work_.write("rows.csv", text);
  std::vector<std::vector<NumericColumnSummary>> answers;
  for (const char* cpus : {"1", "4"}) {
    host_.options().set("THREADS", "");
    host_.options().set("CPUCOUNT", cpus);
    DataSetHandle* rows = open("rows");
    std::vector<NumericColumnSummary> summaries;
    int64_t observations = 0;
    ASSERT_EQ(summarize(rows, {2, 1}, &summaries, &observations), kStatusOk);
    EXPECT_EQ(observations, 150000);
    EXPECT_EQ(summaries[0].missing_count, 30);
    EXPECT_EQ(summaries[0].minimum, 0.5);
    EXPECT_EQ(summaries[0].maximum, 149999.5);
    EXPECT_EQ(summaries[1].missing_count, 0);
    EXPECT_EQ(summaries[1].minimum, -500);
    EXPECT_EQ(summaries[1].maximum, 508);
    // Asked again, the kept summaries answer.
    std::vector<NumericColumnSummary> again;
    ASSERT_EQ(summarize(rows, {1}, &again, &observations), kStatusOk);
    expect_same_bits(again[0], summaries[1], "kept");
    answers.push_back(summaries);
  }
  for (size_t c = 0; c < 2; ++c) expect_same_bits(answers[1][c], answers[0][c], "four threads");
}

// Every refusal is a negative status and writes nothing to the log.
TEST_F(ColumnSummaryServiceTest, RefusesWhereTheReadsAreNotTheTablesRows) {
  work_.write("grouped.csv", "g,x,name\n1,1,a\n1,2,b\n2,3,c\n");
  std::string long_text = "a,b\n";
  for (int i = 0; i < 20000; ++i) long_text += std::to_string(i) + ",1\n";
  work_.write("long.csv", long_text);
  std::vector<NumericColumnSummary> summaries;
  int64_t observations = -1;
  const size_t logged = log_.size();

  DataSetHandle* grouped = open("grouped");
  EXPECT_LT(summarize(grouped, {3}, &summaries, &observations), 0);  // a character variable
  EXPECT_LT(summarize(grouped, {0}, &summaries, &observations), 0);
  EXPECT_LT(summarize(grouped, {4}, &summaries, &observations), 0);
  EXPECT_LT(summarize(grouped, {}, &summaries, &observations), 0);
  EXPECT_LT(summarize(nullptr, {1}, &summaries, &observations), 0);
  EXPECT_LT(host_summarize_numeric_columns(grouped, nullptr, 1, summaries.data(), &observations), 0);

  // Under BY groups the reads deliver one group at a time.
  ASSERT_EQ(host_.data_sets().input(grouped)->set_by_variables({"g"}), "");
  EXPECT_LT(summarize(grouped, {2}, &summaries, &observations), 0);

  // A secondary data set positioned at the input's BY group reads that
  // group alone.
  work_.write("secondary.csv", "g,x\n1,5\n2,6\n2,7\n");
  DataSetHandle* secondary = open("secondary");
  run_step([&] {
    EXPECT_GE(host_set_read_mode(grouped, kReadModeByGroups, 0, 0), 0);
    EXPECT_GT(host_next_by_group(grouped, 0), 0);
    EXPECT_EQ(host_data_set_request_6(grouped, secondary, 0, 0), kByGroupPositioned);
  });
  EXPECT_LT(summarize(secondary, {2}, &summaries, &observations), 0);

  // Values in a work file would be read from it a window at a time.
  rt::CsvLoadSettings settings;
  settings.largest_table_bytes = 1000;
  rt::DataTableLoad paged;
  ASSERT_TRUE(rt::load_data_table_file(work_.file("long.csv"), settings, &paged));
  ASSERT_NE(paged.table.paged_values, nullptr);
  DataSetHandle* on_file = host_.data_sets().add_input(
      std::make_unique<rt::InputDataSet>(rt::DataSetLocation{"WORK", "LONG", "", ""}, std::move(paged.table)));
  EXPECT_LT(summarize(on_file, {1}, &summaries, &observations), 0);

  EXPECT_EQ(observations, -1);
  EXPECT_EQ(log_.size(), logged);
}

}  // namespace
