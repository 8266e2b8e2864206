// The EVENTCODE= pass: each record's class and status code, the tied
// groups its closing records open, the censoring survival G it carries
// (censorings at the record's own time included), the competing values of
// the BY group, and the censorings a subject makes under COVS(AGGREGATE).
#include <gtest/gtest.h>

#include "frontend/ground/event_time_table.h"
#include "extmodels/censoring_survival.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

class CompetingRiskSetPassTest : public RiskSetFixture {
 protected:
  // What the output set-up does for EVENTCODE= before the records are laid out.
  int32_t prepare_competing(const std::string& program, const GroupBody& body) {
    return prepare(program, body, [this](ProcedureState& state) {
      state.settings.risk_set_flag = 1;
      state.inference.event_time_table = &table_;
      install_event_time_hook(&state);
    });
  }

  EventTimeTable table_{};
};

// Times 9 (event), 8 (censored), 7 (event, censored, competing 2),
// 6 (competing 3, censored), 5 (event, censored), 4 (event). The censoring
// times and their numbers at risk: 5 (9), 6 (7), 7 (5), 8 (2), so
// G(5) = 8/9, G(6) = 8/9 6/7, G(7) = G(6) 4/5, G(8) = G(7) 1/2, and 1 at 4.
TEST_F(CompetingRiskSetPassTest, CodesTiedGroupsAndCensoringWeights) {
  write_data("trial",
             "time,status,x\n9,1,1\n8,0,2\n7,1,3\n7,0,4\n7,2,5\n6,3,6\n6,0,7\n5,1,8\n5,0,9\n4,1,10\n");
  prepare_competing("tolma data=trial; model time*status(0) = x / eventcode=1;", [&](ProcedureState& state,
                                                                                     int32_t result) {
    ASSERT_EQ(result, 0);
    const StratumNode* node = state.data.strata_list;
    const RiskSetRecord layout = risk_set_record_layout(&state.settings, &state.design, &state.data);
    const double g6 = 8.0 / 9 * 6 / 7, g7 = g6 * 4 / 5, g8 = g7 / 2;
    const std::vector<double> codes{1, 0, -1, 0, 3, -3, 0, -1, 2, 1};
    const std::vector<double> weights{g8, g8, g7, g7, g7, g6, g6, 8.0 / 9, 8.0 / 9, 1};
    const std::vector<std::vector<double>> records = stratum_records(state, node);
    ASSERT_EQ(records.size(), codes.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i][layout.status], codes[i]) << "record " << i;
      EXPECT_NEAR(records[i][layout.censoring_weight], weights[i], 1e-15) << "record " << i;
      EXPECT_EQ(records[i][layout.values], static_cast<double>(i + 1)) << "uncentred row";
    }
    const std::vector<TiedGroupEntry> entries = stratum_entries(state, node);
    ASSERT_EQ(entries.size(), 4u);
    const double times[] = {9, 7, 5, 4};
    const int32_t closing[] = {1, 5, 9, 10};
    for (size_t g = 0; g < entries.size(); ++g) {
      EXPECT_EQ(entries[g].time, times[g]);
      EXPECT_EQ(entries[g].record_number, closing[g]);
    }
    EXPECT_EQ(node->event_freq, 4);
    EXPECT_EQ(node->competing_freq, 2);
    ASSERT_EQ(node->event_time_count, 4);
    EXPECT_EQ(node->censoring_times[0].at_risk, 9);
    EXPECT_EQ(node->censoring_times[3].at_risk, 2);
    ASSERT_EQ(state.data.competing_value_count, 2);
    EXPECT_EQ(state.data.competing_value_list[0], 2);
    EXPECT_EQ(state.data.competing_value_list[1], 3);
  });
}

// Without censoring values every record is an event of the cause.
TEST_F(CompetingRiskSetPassTest, WithoutCensoringValuesEveryRecordIsAnEvent) {
  write_data("trial", "time,status,x\n3,0,1\n2,5,2\n");
  prepare_competing("tolma data=trial; model time*status = x / eventcode=1;", [&](ProcedureState& state,
                                                                                 int32_t result) {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(state.data.strata_list->event_freq, 2);
    EXPECT_EQ(state.data.strata_list->group_count, 2);
    EXPECT_EQ(state.data.competing_value_count, 0);
  });
}

// A subject with records (0, 5] and (5, 9], both censored: under
// COVS(AGGREGATE) it is censored once, at 9, where 2 records are at risk;
// without AGGREGATE both records count, at 5 (3 at risk) and at 9.
TEST_F(CompetingRiskSetPassTest, UnderAggregationOnlyASubjectsLastRecordIsACensoring) {
  write_data("trial", "id,start,stop,status,x\n1,0,5,0,1\n1,5,9,0,1\n2,0,7,1,2\n3,0,9,2,3\n");
  for (const bool aggregate : {true, false}) {
    const std::string program = std::string("tolma data=trial") + (aggregate ? " covs(aggregate)" : "") +
                                "; id id; model (start, stop)*status(0) = x / eventcode=1;";
    prepare_competing(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      const StratumNode* node = state.data.strata_list;
      std::vector<std::pair<double, double>> times;
      for (int32_t m = 0; m < node->event_time_count; ++m)
        times.emplace_back(node->censoring_times[m].time, node->censoring_times[m].at_risk);
      if (aggregate)
        EXPECT_EQ(times, (std::vector<std::pair<double, double>>{{9, 2}}));
      else
        EXPECT_EQ(times, (std::vector<std::pair<double, double>>{{5, 3}, {9, 2}}));
    });
  }
}

}  // namespace
