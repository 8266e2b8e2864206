// The layout of the observation record and the binding of the input's
// variables to it, seen through the records the preparation makes of them.
#include <gtest/gtest.h>

#include "frontend/ground/messages.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

class ObservationRecordTest : public RiskSetFixture {};

// Slot 0 is the sequence number, the time follows the ID values; the
// censoring slot is there even without a censoring variable, and FREQ one
// slot further on.
TEST_F(ObservationRecordTest, TheSlotsFollowTheIdValuesAndTheLeadColumns) {
  write_data("trial", "name,num,time,x,f\nabcdefghijkl,1,3,1,2\nb,2,5,3,1\n");
  prepare("tolma data=trial; id name num; model time = x; freq f;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(state.settings.id_value_bytes, 16 + 8);
    EXPECT_EQ(state.data.time_slot, 4);
    EXPECT_EQ(state.data.time_count, 1);
    EXPECT_EQ(state.data.lead_columns, 2);
    EXPECT_EQ(state.data.model_value_count, 1);
    EXPECT_EQ(state.data.record_bytes, 8 * (4 + 1 + 2 + 1));
    // Sorted by the time behind the ID values; every record an event.
    const std::vector<std::vector<double>> rows = stratum_records(state, state.data.strata_list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<double>{1, 1, 3 - 5.0 / 3}));
    EXPECT_EQ(rows[1], (std::vector<double>{1, 2, 1 - 5.0 / 3}));
  });
}

// Three CLASS variables take two slots of level indices; the work slots
// hold the larger of those values and the design columns.
TEST_F(ObservationRecordTest, ClassLevelIndicesTakeHalfASlotEach) {
  write_data("trial", "time,status,a,b,c\n3,1,x,u,p\n2,1,y,v,q\n1,1,x,v,p\n");
  prepare("tolma data=trial; class a b c; model time*status(0) = a b c;", [&](ProcedureState& state, int32_t r) {
    ASSERT_EQ(r, 0);
    EXPECT_EQ(state.data.model_value_count, 2);
    EXPECT_EQ(state.data.work_slots, 3 + 1 + 1 + 1);
  });
}

// OUTEST= alone keeps the raw STRATA values behind the work slots but no
// statistic row.
TEST_F(ObservationRecordTest, OutestAloneKeepsTheStrataValuesButNoStatisticRow) {
  write_data("trial", "time,status,x,g\n3,1,1,1\n2,1,2,2\n");
  prepare("tolma data=trial outest=est; model time*status(0) = x; strata g;", [&](ProcedureState& state, int32_t r) {
    ASSERT_EQ(r, 0);
    EXPECT_EQ(state.output.statistic_row, nullptr);
    EXPECT_EQ(state.data.strata_value_area, state.data.observation_record + state.data.work_slots);
    EXPECT_EQ(state.data.observation_record_bytes, 8 * (state.data.work_slots + 1));
  });
}

TEST_F(ObservationRecordTest, AnInestDataSetWithoutAParametersVariableEndsTheStep) {
  write_data("trial", "time,status,x\n3,1,1\n");
  write_data("init", "y\n1\n");
  expect_groups_ = false;
  EXPECT_EQ(prepare("tolma data=trial inest=init; model time*status(0) = x;", [](ProcedureState&, int32_t) {}),
            kCodeStatementError);
  const auto lacking = messages(kCatalogueProcedure, kMessageInestLacksParameter);
  ASSERT_EQ(lacking.size(), 1u);
  EXPECT_EQ(std::get<std::string>(lacking[0].arguments[0]), "x");
}

}  // namespace
