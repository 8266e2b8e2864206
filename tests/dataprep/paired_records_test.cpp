// The paired layout of (start, stop] input (FAST): each observation as an
// exit record and an entry record (-9), in descending time with entries
// before censored exits before events at equal times, centred; the tied
// groups closed by their last event; the ATRISK rows and the largest tied
// group from the same walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataprep/preparation_messages.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

using Rows = std::vector<std::vector<double>>;

struct PairedCase {
  const char* what;
  const char* data;  // start, stop, status, x
  Rows records;      // status code, x less its mean
  std::vector<std::pair<double, int32_t>> entries;  // time, running number of the closing record
};

const PairedCase kCases[] = {
    {"an event (2, 5]: its exit, then its entry", "2,5,1,4\n", {{1, 0}, {-9, 0}}, {{5, 1}}},
    {"A (0, 4] censored and B (4, 9] an event: B's exit, B's entry, A's exit, A's entry (mean 2)",
     "0,4,0,1\n4,9,1,3\n",
     {{1, 1}, {-9, 1}, {0, -1}, {-9, -1}},
     {{9, 1}}},
    {"C entering at 5 leaves before D's event at 5", "5,8,0,1\n0,5,1,3\n", {{0, -1}, {-9, -1}, {1, 1}, {-9, 1}}, {{5, 3}}},
    {"two events at 7: the first coded -1, the second closes the group", "0,7,1,1\n1,7,1,3\n",
     {{-1, -1}, {1, 1}, {-9, 1}, {-9, -1}},
     {{7, 2}}},
    {"an event and a censoring at 6: the censored exit first, the event closes the group", "0,6,1,1\n0,6,0,3\n",
     {{0, 1}, {1, -1}, {-9, -1}, {-9, 1}},
     {{6, 2}}},
};

class PairedRecordsTest : public RiskSetFixture {
 protected:
  void prepare_paired(const std::string& data, const std::string& statements, const GroupBody& body) {
    write_data("trial", "start,stop,status,x,grp\n" + data);
    prepare("tolma data=trial fast" + statements, body,
            [](ProcedureState& state) { state.data.paired_records = 1; });
  }
};

TEST_F(PairedRecordsTest, RecordsAndTiedGroupsOfOneStratum) {
  for (const PairedCase& c : kCases) {
    std::string data;
    for (const char* p = c.data; *p != '\0'; ++p) data += *p == '\n' ? std::string(",1\n") : std::string(1, *p);
    prepare_paired(data, "; model (start, stop)*status(0) = x;", [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0) << c.what;
      const StratumNode* node = state.data.strata_list;
      const Rows rows = stratum_records(state, node);
      ASSERT_EQ(rows.size(), c.records.size()) << c.what;
      for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(rows[i][j], c.records[i][j]) << c.what << ", record " << i;
      const std::vector<TiedGroupEntry> entries = stratum_entries(state, node);
      ASSERT_EQ(entries.size(), c.entries.size()) << c.what;
      for (size_t g = 0; g < entries.size(); ++g) {
        EXPECT_EQ(entries[g].time, c.entries[g].first) << c.what;
        EXPECT_EQ(entries[g].record_number, c.entries[g].second) << c.what;
      }
    });
  }
}

// (0, 10] censored, (2, 6] an event and (3, 8] censored: all three are at
// risk at 6, where one event occurs.
TEST_F(PairedRecordsTest, AtRiskCountsExitsLessEntries) {
  prepare_paired("0,10,0,1,1\n2,6,1,2,1\n3,8,0,3,1\n", " atrisk; model (start, stop)*status(0) = x;",
                 [&](ProcedureState& state, int32_t result) {
                   ASSERT_EQ(result, 0);
                   const std::vector<AtRiskRow> rows = at_risk_rows(state);
                   ASSERT_EQ(rows.size(), 1u);
                   EXPECT_EQ(rows[0].time, 6);
                   EXPECT_EQ(rows[0].at_risk_freq, 3);
                   EXPECT_EQ(rows[0].event_freq, 1);
                 });
}

// Strata whose largest tied groups hold 3 and 2 events, in either order;
// an observation whose entry is not before its exit is not used.
TEST_F(PairedRecordsTest, TheLargestTiedGroupOverTheStrataAndTheObservationsNotUsed) {
  for (const char* order : {"1,2", "2,1"}) {
    const std::string a(1, order[0]), b(1, order[2]);
    const std::string data = "0,5,1,1," + a + "\n1,5,1,2," + a + "\n2,5,1,3," + a + "\n0,4,1,1," + b + "\n0,4,1,2," +
                             b + "\n4,4,1,2," + b + "\n";
    prepare_paired(data, "; model (start, stop)*status(0) = x; strata grp;",
                   [&](ProcedureState& state, int32_t result) {
                     ASSERT_EQ(result, 0);
                     EXPECT_EQ(state.data.max_tied_events, 3) << order;
                     for (const StratumNode* node : strata(state)) EXPECT_EQ(node->group_count, 1);
                     EXPECT_EQ(state.data.event_freq_total, 5);
                   });
  }
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageObservationsNotUsedStratum).size(), 2u);
}

}  // namespace
