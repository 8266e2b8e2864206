// The rules by which one observation is used or rejected, and the tie codes
// of the records that are kept, each on a one-stratum data set: a table of
// cases with the records and entries worked out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "dataprep/pass_context.h"
#include "dataprep/preparation_messages.h"
#include "frontend/statements/observation_record_binding.h"
#include "missing_values.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

struct GroupResult {
  int32_t result = -1;
  std::vector<std::vector<double>> records;
  std::vector<TiedGroupEntry> entries;
  double column_sd = 0;
};

class ObservationRulesTest : public RiskSetFixture {
 protected:
  // Prepares the single group of `csv` under `program` (DATA=trial).
  GroupResult run(const std::string& csv, const std::string& program) {
    write_data("trial", csv);
    GroupResult out;
    prepare(program, [&](ProcedureState& state, int32_t result) {
      out.result = result;
      if (result != 0) return;
      const StratumNode* node = state.data.strata_list;
      out.records = stratum_records(state, node);
      out.entries = stratum_entries(state, node);
      out.column_sd = state.data.column_sd[0];
    });
    return out;
  }
};

struct RuleCase {
  const char* name;
  const char* csv;
  const char* program;
  std::vector<std::vector<double>> records;  // status, FREQ when present, x centred
  std::vector<std::pair<double, int32_t>> entries;  // time, closing record number
};

// With one covariate the records are (status, [FREQ,] x - mean).
const RuleCase kCases[] = {
    {"FreqIsTruncatedToAnInteger", "time,status,x,f\n4,1,1,2.7\n2,1,3,1\n",
     "tolma data=trial atrisk; model time*status(0) = x; freq f;",
     {{1, 2, 1 - 5.0 / 3}, {1, 1, 3 - 5.0 / 3}}, {{4, 1}, {2, 2}}},
    {"NotruncateKeepsFractionsDownToTheFloor",
     "time,status,x,f\n4,1,1,2.5\n3,1,1,1e-300\n2,1,3,0.5\n",
     "tolma data=trial atrisk; model time*status(0) = x; freq f / notruncate;",
     {{1, 2.5, 1 - 4.0 / 3}, {1, 0.5, 3 - 4.0 / 3}}, {{4, 1}, {2, 2}}},
    {"FreqBelowOneIsRejected", "time,status,x,f\n4,1,1,0.5\n2,1,3,1\n",
     "tolma data=trial atrisk; model time*status(0) = x; freq f;", {{1, 1, 0}}, {{2, 1}}},
    {"ZeroWeightAndNegativeTimeAreRejectedATimeOfZeroIsKept",
     "time,status,x,w\n4,1,1,0\n-2,1,2,1\n0,1,3,1\n1,0,5,1\n",
     "tolma data=trial atrisk; model time*status(0) = x; weight w;",
     {{0, 1, 5 - 4}, {1, 1, 3 - 4}}, {{0, 2}}},
    {"ACensoringValueCensorsAnyOtherValueIsAnEvent", "time,status,x\n6,2,1\n5,7,2\n4,3,3\n",
     "tolma data=trial atrisk; model time*status(2 3) = x;", {{0, -1}, {1, 0}, {0, 1}}, {{5, 2}}},
    {"WithoutCensoringValuesEveryObservationIsAnEvent", "time,status,x\n6,0,1\n5,0,2\n",
     "tolma data=trial atrisk; model time*status = x;", {{1, -0.5}, {1, 0.5}}, {{6, 1}, {5, 2}}},
    {"EventCensoredEventAtOneTimeThenACensoredRecord", "time,status,x\n5,1,1\n5,0,2\n5,1,3\n3,0,4\n",
     "tolma data=trial atrisk; model time*status(0) = x;", {{-1, -1.5}, {0, -0.5}, {1, 0.5}, {0, 1.5}}, {{5, 3}}},
    {"ACensoredRecordClosesATimeWithAnEvent", "time,status,x\n5,1,1\n5,0,3\n",
     "tolma data=trial atrisk; model time*status(0) = x;", {{-1, -1}, {2, 1}}, {{5, 2}}},
    {"AStratumOfCensoredRecordsHasNoEntry", "time,status,x\n5,0,1\n4,0,3\n",
     "tolma data=trial atrisk; model time*status(0) = x;", {{0, -1}, {0, 1}}, {}},
    {"InputInDescendingTimeKeepsItsOrder", "time,status,x\n5,1,1\n5,1,2\n2,1,3\n",
     "tolma data=trial atrisk; model time*status(0) = x;", {{-1, -1}, {1, 0}, {1, 1}}, {{5, 2}, {2, 3}}},
    {"UnsortedInputIsSortedTiesInInputOrder", "time,status,x\n2,1,3\n5,1,1\n7,0,4\n5,1,2\n",
     "tolma data=trial atrisk; model time*status(0) = x;", {{0, 1.5}, {-1, -1.5}, {1, -0.5}, {1, 0.5}},
     {{5, 3}, {2, 4}}},
};

class ObservationRuleCases : public ObservationRulesTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ObservationRuleCases, RecordsAndEntriesMatchTheHandTable) {
  const RuleCase& c = GetParam();
  const GroupResult group = run(c.csv, c.program);
  ASSERT_EQ(group.result, 0);
  ASSERT_EQ(group.records.size(), c.records.size());
  for (size_t i = 0; i < c.records.size(); ++i)
    for (size_t j = 0; j < c.records[i].size(); ++j)
      EXPECT_NEAR(group.records[i][j], c.records[i][j], 1e-14) << "record " << i << " value " << j;
  ASSERT_EQ(group.entries.size(), c.entries.size());
  for (size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(group.entries[i].time, c.entries[i].first);
    EXPECT_EQ(group.entries[i].record_number, c.entries[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ObservationRuleCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// What accept_observation makes of one record, and what it counted.
struct Judgement {
  bool accepted;
  double time, entry_time, freq, weight, w, offset;
  const double* row;
  bool event;
  int32_t negative_times;

  bool operator==(const Judgement& other) const {
    if (accepted != other.accepted || negative_times != other.negative_times) return false;
    if (!accepted) return true;
    const double mine[] = {time, entry_time, freq, weight, w, offset};
    const double theirs[] = {other.time, other.entry_time, other.freq, other.weight, other.w, other.offset};
    return std::memcmp(mine, theirs, sizeof mine) == 0 && row == other.row && event == other.event;
  }
};

Judgement judge(PassContext pass, double* record) {
  StratumNode node{};
  pass.node = &node;
  pass.counts_rejections = true;
  AcceptedObservation obs{};
  const bool accepted = accept_observation(pass, record, &obs);
  return {accepted, obs.time, accepted && pass.data->time_count > 1 ? obs.entry_time : 0, obs.freq, obs.weight,
          obs.w, obs.offset, obs.row, obs.event, node.negative_time_count};
}

// A step without programming statements whose rows are the numeric values
// tests a record's times, lead values and numeric values for missing values
// in one scan: each record, whichever rule rejects it or none, is judged as
// the rules one after another judge it, with FREQ, WEIGHT and OFFSET, with
// NOTRUNCATE and with entry times.
TEST_F(ObservationRulesTest, OneScanForMissingValuesJudgesAsTheRulesInTurn) {
  const double m = make_missing_value(kMissingOrdinary);
  // time, entry, status, FREQ, WEIGHT, OFFSET, x1, x2
  const std::vector<std::vector<double>> cases = {
      {5, 1, 1, 2.7, 0.5, 0.25, 1, 2},  {0, -1, 0, 1, 1, 0, -1, 3},  {-2, -3, 1, 1, 1, 0, 1, 2},
      {m, 1, 1, 1, 1, 0, 1, 2},         {-2, m, 1, 1, 1, 0, 1, 2},   {5, 1, m, 1, 1, 0, 1, 2},
      {5, 1, 1, m, 1, 0, 1, 2},         {-2, 1, 1, 0.5, 1, 0, 1, 2}, {5, 1, 1, 1e-300, 1, 0, 1, 2},
      {5, 1, 1, 1, 0, 0, 1, 2},         {-2, 1, 1, 1, m, 0, 1, 2},   {5, 1, 1, 1, 1, m, 1, 2},
      {-2, 1, 1, 1, 1, 0, m, 2},        {5, 1, 0, 1, 1, 0, 1, m},    {5, 5, 1, 1, 1, 0, 1, 2},
      {-1, 2, 1, 1, 1, 0, 1, 2},        {5, 7, 0, 3, 2, 1, 1, 2}};
  const char* const programs[] = {
      "tolma data=trial; freq f; weight w; model time*status(0) = x1 x2 / offset=o;",
      "tolma data=trial; freq f / notruncate; weight w; model time*status(0) = x1 x2 / offset=o;",
      "tolma data=trial; freq f; model (entry, time)*status(0) = x1 x2;"};
  write_data("trial", "time,entry,status,f,w,o,x1,x2\n5,1,1,1,1,0,1,2\n");
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      const PreparedData& data = state.data;
      PassContext pass =
          validation_context(&state.ledger, &state.settings, &state.design, &state.data, nullptr, nullptr);
      ASSERT_TRUE(pass.values_scanned_at_once);
      for (const std::vector<double>& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        // The record as the binding lays it out: the times, the lead
        // values that the step has, then x1 and x2.
        std::vector<double> record(data.record_bytes / 8, 0.0);
        int32_t slot = data.time_slot;
        record[slot++] = c[0];
        if (data.time_count > 1) record[slot++] = c[1];
        record[slot++] = c[2];
        if (state.settings.has_freq) record[slot++] = c[3];
        if (state.settings.has_weight) record[slot++] = c[4];
        if (state.settings.has_offset) record[slot++] = c[5];
        ASSERT_EQ(slot, first_model_slot(&data));
        record[slot++] = c[6];
        record[slot] = c[7];
        PassContext in_turn = pass;
        in_turn.values_scanned_at_once = false;
        EXPECT_TRUE(judge(pass, record.data()) == judge(in_turn, record.data()));
      }
    });
  }
}

TEST_F(ObservationRulesTest, OneCensoredObservationHasNoStandardDeviation) {
  const GroupResult group = run("time,status,x\n5,0,1\n", "tolma data=trial; model time*status(0) = x;");
  ASSERT_EQ(group.result, 0);
  ASSERT_EQ(group.records.size(), 1u);
  EXPECT_EQ(group.records[0][0], 0);
  EXPECT_TRUE(group.entries.empty());
  EXPECT_TRUE(is_missing(group.column_sd));
}

TEST_F(ObservationRulesTest, AGroupWithoutUsableObservationsIsSkippedWith108) {
  const GroupResult group = run("time,status,x\n-1,1,1\n2,.,1\n", "tolma data=trial; model time*status(0) = x;");
  EXPECT_EQ(group.result, kCodeDataProblem);
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageObservationsNotUsed).size(), 1u);
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageNoObservations).size(), 1u);
}

// The note on the observations not used names the times, the OFFSET and
// the covariates under ENTRYTIME= or with an OFFSET; (start, stop] input
// gets the plain note. Of the three observations one enters at its exit
// time and is not used.
TEST_F(ObservationRulesTest, TheNoteOnObservationsNotUsedFollowsTheTimeInput) {
  struct NoteCase {
    const char* model;
    int32_t note;
  };
  const NoteCase cases[] = {
      {"model (start, stop)*status(0) = x;", kMessageObservationsNotUsed},
      {"model stop*status(0) = x / entrytime=start;", kMessageObservationsNotUsedEntry},
      {"model (start, stop)*status(0) = x / offset=x2;", kMessageObservationsNotUsedEntry},
      {"model (start, stop)*status(0) = x; strata g;", kMessageObservationsNotUsedStratum},
      {"model stop*status(0) = x / entrytime=start; strata g;", kMessageObservationsNotUsedStratumEntry},
  };
  for (const NoteCase& c : cases) {
    host_.messages().clear();
    const GroupResult group = run("start,stop,status,x,x2,g\n0,5,1,1,0,1\n3,3,1,2,0,1\n1,4,0,3,1,1\n",
                                  std::string("tolma data=trial; ") + c.model);
    ASSERT_EQ(group.result, 0) << c.model;
    const std::vector<rt::MessageRecord> notes = messages(kCatalogueProcedure, c.note);
    ASSERT_EQ(notes.size(), 1u) << c.model;
    EXPECT_EQ(std::get<int32_t>(notes[0].arguments[0]), 1) << c.model;
  }
}

TEST_F(ObservationRulesTest, EveryStrataValueMissingSkipsTheGroup) {
  const GroupResult group =
      run("time,status,x,g\n5,1,1,.\n4,1,2,.\n", "tolma data=trial; model time*status(0) = x; strata g;");
  EXPECT_EQ(group.result, kCodeDataProblem);
  const auto skipped = messages(kCatalogueProcedure, kMessageMissingStrataSkipped);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(std::get<int32_t>(skipped[0].arguments[0]), 2);
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageNoStratum).size(), 1u);
}

TEST_F(ObservationRulesTest, MissingStrataValuesFormAStratumUnderMissing) {
  write_data("trial", "time,status,x,g\n5,1,1,.\n4,1,2,1\n");
  prepare("tolma data=trial; model time*status(0) = x; strata g / missing;", [&](ProcedureState& state, int32_t r) {
    ASSERT_EQ(r, 0);
    const std::vector<StratumNode*> nodes = strata(state);
    ASSERT_EQ(nodes.size(), 2u);  // the missing value sorts first
    EXPECT_EQ(nodes[0]->record_count, 1);
    EXPECT_EQ(nodes[1]->record_count, 1);
  });
  EXPECT_TRUE(messages(kCatalogueProcedure, kMessageMissingStrataSkipped).empty());
}

// A tie method that counts events cannot take an event FREQ above the
// largest 32-bit integer.
TEST_F(ObservationRulesTest, AnEventFreqAboveTheLargestIntegerEndsTheGroupUnderEfron) {
  const GroupResult group =
      run("time,status,x,f\n5,1,1,3000000000\n4,1,2,1\n", "tolma data=trial; model time*status(0) = x / ties=efron; freq f;");
  EXPECT_EQ(group.result, 1);
  const auto note = messages(kCatalogueProcedure, kMessageEventFreqTooLarge);
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(std::get<double>(note[0].arguments[0]), 3e9);
  EXPECT_EQ(std::get<std::string>(note[0].arguments[1]), "EFRON");
}

// Under DISCRETE a tied group's size is its events' FREQ sum, which may
// pass the largest 32-bit integer though each FREQ stays below it: the sum
// is kept whole, and the tie work it asks for cannot be had (116).
TEST_F(ObservationRulesTest, ADiscreteGroupSizeIsSummedWithoutOverflow) {
  write_data("trial", "time,status,x,f\n5,1,1,2000000000\n5,1,2,2000000000\n");
  prepare("tolma data=trial; model time*status(0) = x / ties=discrete; freq f;",
          [&](ProcedureState& state, int32_t result) {
            EXPECT_EQ(state.data.max_tied_events, 4000000000);
            EXPECT_EQ(result, kCodeGroupMemory);
            EXPECT_EQ(stratum_entries(state, state.data.strata_list)[0].largest_group_size, 2147483647);
          });
}

}  // namespace

namespace {

class InitialValuesTest : public RiskSetFixture {};

TEST_F(InitialValuesTest, TheInestObservationBecomesTheStartVector) {
  write_data("trial", "time,status,x,z\n5,1,1,2\n4,0,2,1\n");
  write_data("init", "z,x\n-0.25,0.5\n");
  prepare("tolma data=trial inest=init; model time*status(0) = x z;", [&](ProcedureState& state, int32_t result) {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(state.fit.initial_vector[0], 0.5);
    EXPECT_EQ(state.fit.initial_vector[1], -0.25);
  });
}

TEST_F(InitialValuesTest, AMissingInitialValueSkipsTheGroup) {
  write_data("trial", "time,status,x\n5,1,1\n4,0,2\n");
  write_data("init", "x\n.\n");
  prepare("tolma data=trial inest=init; model time*status(0) = x;",
          [&](ProcedureState&, int32_t result) { EXPECT_EQ(result, 1); });
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageInitialValueMissing).size(), 1u);
}

}  // namespace

#include "dataprep/fit_work_arrays.h"
#include "host/host_entries.h"

namespace {

class FitWorkSizeTest : public RiskSetFixture {
 protected:
  // The result of allocating the work of p parameters in a step of its own.
  int32_t allocate(int32_t p, int32_t* result) {
    return run_step([&] {
      ProcedureState state{};
      state.ledger.group_pool = host_create_pool(0, 1024, kPoolKindByGroup);
      state.data.param_count = p;
      *result = allocate_fit_work_arrays(&state.ledger, &state.settings, &state.design, &state.data, &state.fit, &state.inference);
      host_destroy_pool(state.ledger.group_pool);
    });
  }
};

// The bordered information block of p = 23,169 parameters is above the
// largest allocation: the step ends. At p = 23,168 it passes that test, but
// the derivative block (2W + 2p + 1 doubles) cannot be had: the group ends.
TEST_F(FitWorkSizeTest, ABlockAboveTheLargestAllocationEndsTheStepAnArrayThatCannotBeHadTheGroup) {
  int32_t result = -1;
  EXPECT_EQ(allocate(23169, &result), kCodeStepMemory);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(allocate(23168, &result), 0);
  EXPECT_EQ(result, kCodeGroupMemory);
}

}  // namespace
