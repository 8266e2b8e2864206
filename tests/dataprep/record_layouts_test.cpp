// The record layouts other than the plain one of right-censored data, and
// what the records carry: (start, stop] input in the expanded and the timed
// layouts, WEIGHT rescaling and OFFSET centring, CLASS columns, BY groups.
#include <cmath>

#include <gtest/gtest.h>

#include "dataprep/group_files.h"
#include "missing_values.h"

#include "tests/dataprep/risk_set_fixture.h"

namespace {

using Rows = std::vector<std::vector<double>>;

class RecordLayoutsTest : public RiskSetFixture {
 protected:
  void expect_rows(const Rows& actual, const Rows& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i].size(), expected[i].size()) << "record " << i;
      for (size_t j = 0; j < expected[i].size(); ++j)
        EXPECT_NEAR(actual[i][j], expected[i][j], 1e-14) << "record " << i << " value " << j;
    }
  }
};

// (start, stop] records (exit 12, entry 10, censored), (exit 10, entry 0,
// event) and (exit 12, entry 4, censored), x = 1, 3, 5 (mean 3). The risk
// set of t = 10 holds the records whose entry time lies below 10: the
// second and the third, of which the second leaves at 10.
const char* const kStartStop = "start,stop,status,x\n10,12,0,1\n0,10,1,3\n4,12,0,5\n";

// Held out of memory (NOTINCORE): held in memory, such records are read
// again at every event time, as under MULTIPASS (below).
TEST_F(RecordLayoutsTest, StartStopInputGivesOneCentredBlockPerEventTime) {
  write_data("trial", kStartStop);
  prepare("tolma data=trial atrisk notincore; model (start, stop)*status(0) = x;",
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            const StratumNode* node = state.data.strata_list;
            EXPECT_EQ(node->record_count, 3);
            EXPECT_EQ(node->expanded_record_count, 2);
            expect_rows(stratum_records(state, node), {{0, 5 - 3}, {1, 3 - 3}});
            const std::vector<TiedGroupEntry> entries = stratum_entries(state, node);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].time, 10);
            EXPECT_EQ(entries[0].record_number, 2);  // the block's records
            EXPECT_EQ(entries[0].exit_count, 1);
            const std::vector<AtRiskRow> rows = at_risk_rows(state);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].at_risk_freq, 2);
            EXPECT_EQ(rows[0].event_freq, 1);
          });
}

// A tied group's size is the events of its own time, in every layout of
// (start, stop] input: two at t = 5, one at 8 and one at 4. The block of
// t = 4 written out holds five records, three of them events at their own
// exits (two leave at 5); only the one that leaves at 4 counts. Under
// DISCRETE each time's bound is the largest size of its group and the
// groups after it.
TEST_F(RecordLayoutsTest, TiedGroupSizesCountTheEventsOfTheirOwnTimeInEveryLayout) {
  write_data("trial", "start,stop,status,x\n0,5,1,1\n0,5,1,2\n2,5,0,3\n5,8,1,4\n1,8,0,5\n3,4,1,6\n0,2,0,7\n");
  for (const char* options : {" notincore", "", " multipass"}) {
    SCOPED_TRACE(options);
    prepare(std::string("tolma data=trial") + options + "; model (start, stop)*status(0) = x / ties=discrete;",
            [&](ProcedureState& state, int32_t result) {
              ASSERT_EQ(result, 0);
              EXPECT_EQ(state.data.max_tied_events, 2);
              const std::vector<TiedGroupEntry> entries = stratum_entries(state, state.data.strata_list);
              ASSERT_EQ(entries.size(), 3u);
              EXPECT_EQ(entries[0].time, 8);
              for (size_t g = 0; g < 3; ++g) EXPECT_EQ(entries[g].largest_group_size, g < 2 ? 2 : 1) << g;
            });
  }
}

TEST_F(RecordLayoutsTest, StartStopInputUnderMultipassKeepsTimedRecordsUncentred) {
  write_data("trial", kStartStop);
  prepare("tolma data=trial multipass; model (start, stop)*status(0) = x;",
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            const StratumNode* node = state.data.strata_list;
            // exit, entry, status, x; the readers subtract the means
            expect_rows(stratum_records(state, node), {{12, 10, 0, 1}, {12, 4, 0, 5}, {10, 0, 1, 3}});
            EXPECT_DOUBLE_EQ(node->design_means[0], 3);
            const std::vector<TiedGroupEntry> entries = stratum_entries(state, node);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].record_number, 3);
          });
}

TEST_F(RecordLayoutsTest, EntryTimeEqualToTheExitTimeRejectsTheObservation) {
  write_data("trial", "start,stop,status,x\n10,10,1,1\n0,10,1,3\n");
  prepare("tolma data=trial; model (start, stop)*status(0) = x;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(state.data.strata_list->record_count, 1);
  });
}

// WEIGHT 2 and 1 with NORMALIZE: FREQ sum 2, weight sum 3, so each WEIGHT
// is rescaled by 2/3; x and the OFFSET are centred by their w-weighted
// means 5/3 and 2.
TEST_F(RecordLayoutsTest, NormalizedWeightsAndTheOffsetAreRescaledAndCentred) {
  write_data("trial", "time,status,x,w,off\n5,1,1,2,1\n3,1,3,1,4\n");
  prepare("tolma data=trial; model time*status(0) = x / offset=off; weight w / normalize;",
          [&](ProcedureState& state, int32_t result) {
            ASSERT_EQ(result, 0);
            EXPECT_DOUBLE_EQ(state.data.weight_factor, 2.0 / 3);
            // status, WEIGHT, OFFSET, x
            expect_rows(stratum_records(state, state.data.strata_list),
                        {{1, 4.0 / 3, 1 - 2.0, 1 - 5.0 / 3}, {1, 2.0 / 3, 4 - 2.0, 3 - 5.0 / 3}});
          });
}

// g has levels a and b; under reference coding its one column is 1 for a.
TEST_F(RecordLayoutsTest, ClassLevelsGiveTheDesignColumnsAndTheLevelSums) {
  write_data("trial", "time,status,g\n3,1,a\n2,1,b\n1,0,a\n");
  prepare("tolma data=trial; class g; model time*status(0) = g;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    expect_rows(stratum_records(state, state.data.strata_list), {{1, 1.0 / 3}, {1, -2.0 / 3}, {0, 1.0 / 3}});
    ASSERT_EQ(state.data.level_slot_count, 2);
    EXPECT_EQ(state.data.level_freq[0], 2);
    EXPECT_EQ(state.data.level_freq[1], 1);
  });
}

// Each BY group is prepared on its own observations: its counts and means
// do not carry over from the group before.
TEST_F(RecordLayoutsTest, EachByGroupIsPreparedOnItsOwn) {
  write_data("trial", "c,time,status,x\n1,5,1,1\n1,3,0,2\n1,1,1,3\n2,4,1,5\n2,2,1,7\n");
  std::vector<Rows> records;
  std::vector<double> freq_totals;
  prepare("tolma data=trial; by c; model time*status(0) = x;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    records.push_back(stratum_records(state, state.data.strata_list));
    freq_totals.push_back(state.data.freq_total);
  });
  ASSERT_EQ(records.size(), 2u);
  expect_rows(records[0], {{1, -1}, {0, 0}, {1, 1}});
  expect_rows(records[1], {{1, -1}, {1, 1}});
  EXPECT_EQ(freq_totals, (std::vector<double>{3, 2}));
}

// With STRATA and SIMPLE each stratum appends its column statistics: the
// standard deviations, maxima and minima of its design columns (and the
// CLASS level sums when there are CLASS variables).
TEST_F(RecordLayoutsTest, SimpleWithStrataWritesEachStratumsColumnStatistics) {
  write_data("trial", "time,status,x,g\n5,1,1,1\n4,1,3,1\n3,1,2,2\n");
  prepare("tolma data=trial simple; model time*status(0) = x; strata g;", [&](ProcedureState& state, int32_t r) {
    ASSERT_EQ(r, 0);
    std::vector<double> rows(6);
    seek_group_file(state.data.stratum_summary_file, 0);
    read_group_file(state.data.stratum_summary_file, rows.data(), 6 * 8);
    EXPECT_DOUBLE_EQ(rows[0], std::sqrt(2.0));  // x = 1, 3: sd sqrt(2)
    EXPECT_EQ(rows[1], 3);
    EXPECT_EQ(rows[2], 1);
    EXPECT_TRUE(is_missing(rows[3]));  // one observation: no standard deviation
    EXPECT_EQ(rows[4], 2);
    EXPECT_EQ(rows[5], 2);
  });
}

}  // namespace
