// The preparation of a BY group on small data sets worked out by hand: the
// strata, the risk-set records in descending time with their tie codes,
// the tied-group entries, the per-stratum sums and the observations that
// are not used.
#include <cmath>

#include <gtest/gtest.h>

#include "dataprep/preparation_messages.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

// Two strata (grp 1 and 2) in interleaved input order, with FREQ, ties at
// t = 5 (event, censored, event) and t = 4 (event, censored), and rows that
// must not reach the records: a missing covariate (row 4), a negative time
// (row 10), a missing censoring value (row 11), a FREQ below 1 (row 12) and
// a missing STRATA value (row 13).
const char* const kTwoStrata =
    "time,status,x,grp,f\n"
    "5,1,1,1,1\n"
    "4,1,1,2,1\n"
    "5,0,2,1,2\n"
    "8,1,.,1,1\n"
    "5,1,3,1,1\n"
    "3,0,4,1,1\n"
    "4,0,5,2,1\n"
    "2,1,0,1,3\n"
    "1,0,2,2,1\n"
    "-1,1,1,1,1\n"
    "6,.,1,2,1\n"
    "7,1,1,1,0.5\n"
    "4,1,1,,1\n";

constexpr double kTolerance = 1e-14;

using Rows = std::vector<std::vector<double>>;

void expect_rows(const Rows& actual, const Rows& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << "record " << i;
    for (size_t j = 0; j < expected[i].size(); ++j)
      EXPECT_NEAR(actual[i][j], expected[i][j], kTolerance) << "record " << i << " value " << j;
  }
}

struct EntryRow {
  double time;
  int32_t record_number;
  int32_t largest_group_size;
};

void expect_entries(const std::vector<TiedGroupEntry>& actual, const std::vector<EntryRow>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].time, expected[i].time) << "entry " << i;
    EXPECT_EQ(actual[i].record_number, expected[i].record_number) << "entry " << i;
    EXPECT_EQ(actual[i].exit_count, 0) << "entry " << i;
    EXPECT_EQ(actual[i].largest_group_size, expected[i].largest_group_size) << "entry " << i;
  }
}

class PrepareByGroupTest : public RiskSetFixture {};

// Stratum 1 keeps rows 1, 3, 5, 6 and 8: sorted by descending time (ties in
// input order) they are t = 5 (event, censored f=2, event), 3 (censored),
// 2 (event f=3). The weighted mean of x is (1 + 2*2 + 3 + 4 + 3*0) / 8 =
// 1.5. Stratum 2 keeps rows 2, 7 and 9: t = 4 (event, censored), 1
// (censored); mean x 8/3. Codes: -1 tied event, 0 censored, 1 event closing
// its time, 2 censored closing a time with events.
TEST_F(PrepareByGroupTest, RecordsTieCodesEntriesAndSumsMatchTheHandTable) {
  write_data("trial", kTwoStrata);
  const int32_t code = prepare(
      "tolma data=trial atrisk; model time*status(0) = x / ties=discrete; strata grp; freq f;",
      [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        const std::vector<StratumNode*> nodes = strata(state);
        ASSERT_EQ(nodes.size(), 2u);
        expect_rows(stratum_records(state, nodes[0]), {{-1, 1, -0.5},
                                                       {0, 2, 0.5},
                                                       {1, 1, 1.5},
                                                       {0, 1, 2.5},
                                                       {1, 3, -1.5}});
        expect_rows(stratum_records(state, nodes[1]), {{-1, 1, 1 - 8.0 / 3}, {2, 1, 5 - 8.0 / 3}, {0, 1, 2 - 8.0 / 3}});
        // Under DISCRETE each entry carries the largest FREQ sum of events
        // of its group and the groups after it: 2 and 3 give 3 and 3.
        expect_entries(stratum_entries(state, nodes[0]), {{5, 3, 3}, {2, 5, 3}});
        expect_entries(stratum_entries(state, nodes[1]), {{4, 2, 1}});

        const StratumNode& a = *nodes[0];
        EXPECT_EQ(a.obs_read, 8);
        EXPECT_EQ(a.record_count, 5);
        EXPECT_EQ(a.group_count, 2);
        EXPECT_EQ(a.freq_sum, 8);
        EXPECT_EQ(a.weight_sum, 8);
        EXPECT_EQ(a.event_freq, 5);
        EXPECT_EQ(a.largest_time, 5);
        EXPECT_DOUBLE_EQ(a.design_means[0], 1.5);
        EXPECT_EQ(a.record_offset, 0);
        EXPECT_EQ(a.group_offset, 0);
        const StratumNode& b = *nodes[1];
        EXPECT_EQ(b.obs_read, 4);
        EXPECT_EQ(b.record_count, 3);
        EXPECT_EQ(b.freq_sum, 3);
        EXPECT_EQ(b.event_freq, 1);
        EXPECT_EQ(b.record_offset, 5 * 3 * 8.0);
        EXPECT_EQ(b.group_offset, 2 * 24.0);

        EXPECT_EQ(state.obs_read_total, 13);
        EXPECT_EQ(state.obs_freq_total, 15);  // FREQ above 0, truncated: 0.5 adds 0
        EXPECT_EQ(state.obs_skipped_strata, 1);
        EXPECT_EQ(state.strata_number, 2);
        EXPECT_EQ(state.freq_total, 11);
        EXPECT_EQ(state.event_freq_total, 6);
        EXPECT_EQ(state.max_group_count, 2);
        EXPECT_EQ(state.max_tied_events, 3);

        // ATRISK: the FREQ sums at risk and of the events at each time.
        const std::vector<AtRiskRow> rows = at_risk_rows(state);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].time, 5);
        EXPECT_EQ(rows[0].at_risk_freq, 4);
        EXPECT_EQ(rows[0].event_freq, 2);
        EXPECT_EQ(rows[1].time, 2);
        EXPECT_EQ(rows[1].at_risk_freq, 8);
        EXPECT_EQ(rows[1].event_freq, 3);
        EXPECT_EQ(rows[2].time, 4);
        EXPECT_EQ(rows[2].at_risk_freq, 2);
        EXPECT_EQ(rows[2].event_freq, 1);
      });
  EXPECT_EQ(code, 0);
  // The rows not used are reported per stratum, the missing STRATA value
  // once for the group.
  const auto unused = messages(kCatalogueProcedure, kMessageObservationsNotUsedStratum);
  ASSERT_EQ(unused.size(), 2u);
  EXPECT_EQ(std::get<int32_t>(unused[0].arguments[0]), 3);
  EXPECT_EQ(std::get<std::string>(unused[0].arguments[2]), "st");
  EXPECT_EQ(std::get<int32_t>(unused[1].arguments[0]), 1);
  EXPECT_EQ(std::get<std::string>(unused[1].arguments[2]), "nd");
  const auto skipped = messages(kCatalogueProcedure, kMessageMissingStrataSkipped);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(std::get<int32_t>(skipped[0].arguments[0]), 1);
}

}  // namespace
