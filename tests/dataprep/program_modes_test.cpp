// The modes in which programming statements compute the covariates, with a
// stand-in for the host's program services: the test's program reads an
// input variable z (and the time) and sets the model variable x.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dataprep/per_event_risk_sets.h"
#include "dataprep/preparation_messages.h"
#include "frontend/ground/completion_code.h"
#include "host/host.h"
#include "missing_values.h"
#include "program_symbols.h"
#include "host/service_status.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// The program's variables, bound through the state's address tables.
double program_z = 0;
double program_x = 0;
double program_time = 0;
double* input_addresses[1] = {&program_z};
double* model_addresses[1] = {&program_x};
int32_t input_numbers[1] = {0};
// No model variable is read from the data set.
ProgramDataValues no_data_values{0, nullptr, nullptr};
// x = 2z; x = 1 once the time has reached z (else 0); or x = 0, 1, 2 below
// z, from z, from 2z.
enum class Program { kDouble, kAfterWaiting, kTwoSteps } program_kind = Program::kDouble;
int32_t runs = 0;

HostStatus prepare_program(int64_t, void*, void*, int32_t) { return 0; }

// Whether the stand-in says that its statements compare the time only (so
// that rows are kept), and the window of its last run then: x = 1 from z on.
bool time_followed = false;
HostStatus follow_time(void*, const double*, int32_t* follows) {
  *follows = time_followed ? 1 : 0;
  return 0;
}
HostStatus time_window(void*, double* window) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const double second = program_kind == Program::kTwoSteps ? 2 * program_z : kInfinity;
  window[0] = program_time >= second ? second : program_time >= program_z ? program_z : -kInfinity;
  window[1] = program_time >= second      ? kInfinity
              : program_time >= program_z ? std::nextafter(second, -kInfinity)
                                          : std::nextafter(program_z, -kInfinity);
  return 0;
}

// A missing z gives a missing x.
void compute_x() {
  if (is_missing(program_z)) return;
  const double steps = (program_time >= program_z ? 1 : 0) + (program_time >= 2 * program_z ? 1 : 0);
  program_x = program_kind == Program::kDouble     ? 2 * program_z
              : program_kind == Program::kTwoSteps ? steps
                                                   : (program_time >= program_z ? 1 : 0);
}
HostStatus run_program(void*) {
  ++runs;
  compute_x();
  return 0;
}
// A trial is clean unless z is missing (which would make x missing).
int32_t trials = 0;
HostStatus try_program(void*, int32_t* kept) {
  ++trials;
  *kept = is_missing(program_z) ? 0 : 1;
  if (*kept == 1) compute_x();
  return 0;
}

class ProgramModesTest : public RiskSetFixture {
 protected:
  ProgramModesTest() {
    host_.tables().install<host_service::host_program_request_94>(&prepare_program);
    host_.tables().install<host_service::host_run_program>(&run_program);
    host_.tables().install<host_service::host_try_program>(&try_program);
    host_.tables().install<host_service::host_follow_program_time>(&follow_time);
    host_.tables().install<host_service::host_program_time_window>(&time_window);
    runs = 0;
    trials = 0;
    time_followed = false;
  }

  // Stands in for the statement processing of a program that reads z (the
  // data set's third variable) and sets x; mode 1 without the time, 3 with.
  static void use_program(ProcedureState& state, uint8_t mode) {
    input_numbers[0] = 3;
    state.settings.has_program_statements = mode;
    state.settings.program_reads_time = mode >= 2 ? 1 : 0;
    state.data.program_numeric_count = 1;
    state.data.program_var_numbers = input_numbers;
    state.data.program_numeric_addresses = input_addresses;
    state.data.model_value_addresses = model_addresses;
    state.data.time_value_address = &program_time;
    state.data.data_value_block = &no_data_values;
  }

  // Three records for x = 1 once the time has reached z, with the time
  // followed: `body` runs on the prepared group.
  void prepare_followed_waiting(const std::function<void(ProcedureState&)>& body) {
    program_kind = Program::kAfterWaiting;
    time_followed = true;
    write_data("trial", "time,status,z,x\n5,1,3,0\n4,0,10,0\n2,1,1,0\n");
    prepare(
        "tolma data=trial; model time*status(0) = x;",
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          body(state);
        },
        [](ProcedureState& state) { use_program(state, 3); });
  }

  // Every record handed out by one walk of every event time, after the
  // trials of keep_rows_ahead when `ahead`.
  static Rows walk_rows(ProcedureState& state, bool ahead) {
    Rows rows;
    PerEventRiskSets walk(&state.ledger, &state.settings, &state.design, &state.data, &state.bayes_run);
    if (ahead) walk.keep_rows_ahead();
    while (walk.next_stratum())
      while (walk.next_event_time()) {
        bool candidate = false;
        while (const double* record = walk.next_member(&candidate)) rows.push_back({record[0], record[1]});
      }
    walk.note_whole_walk();
    return rows;
  }

  static void expect_rows(const Rows& actual, const Rows& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      for (size_t j = 0; j < expected[i].size(); ++j)
        EXPECT_NEAR(actual[i][j], expected[i][j], 1e-14) << "record " << i << " value " << j;
  }
};

// x = 2z for z = 1, 2 and a missing z (rejected): mean 3.
TEST_F(ProgramModesTest, StatementsComputeTheCovariatesOfThePlainRecords) {
  program_kind = Program::kDouble;
  write_data("trial", "time,status,z,x\n5,1,1,0\n4,1,.,0\n3,0,2,0\n");
  prepare(
      "tolma data=trial; model time*status(0) = x;",
      [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        expect_rows(stratum_records(state, state.data.strata_list), {{1, 2 - 3.0}, {0, 4 - 3.0}});
        EXPECT_EQ(runs, 3);
      },
      [](ProcedureState& state) { use_program(state, 1); });
}

// x = 1 once the time has reached z. At their own times x is 1, 0, 1 (mean
// 2/3). Each event time's block recomputes x at that time for every record
// still at risk: at t = 5 the first record (x = 1); at t = 2 all three
// (z = 3, 10, 1: x = 0, 0, 1).
TEST_F(ProgramModesTest, CovariatesThatDependOnTheTimeAreRecomputedPerEventTime) {
  program_kind = Program::kAfterWaiting;
  write_data("trial", "time,status,z,x\n5,1,3,0\n4,0,10,0\n2,1,1,0\n");
  prepare(
      "tolma data=trial; model time*status(0) = x;",
      [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        const StratumNode* node = state.data.strata_list;
        EXPECT_EQ(node->record_count, 3);
        EXPECT_EQ(node->expanded_record_count, 4);
        const double mean = 2.0 / 3;
        expect_rows(stratum_records(state, node), {{1, 1 - mean}, {1, 0 - mean}, {0, 0 - mean}, {1, 1 - mean}});
        const std::vector<TiedGroupEntry> entries = stratum_entries(state, node);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].record_number, 1);
        EXPECT_EQ(entries[1].record_number, 3);
      },
      [](ProcedureState& state) { use_program(state, 3); });
}

// Statements that compare the time only: the risk sets are read again at
// every event time, and each record's row is kept while the time stays in
// its window, over the passes too. At t = 5 the first record (z = 3: x = 1
// from 3 on); at t = 2 all three (x = 0, 0, 1). The first walk runs the
// statements 4 times; the second none, the first record keeping both of
// its rows (x = 1 from 3 on, x = 0 below), so that the first walk notes
// that the kept rows answer every time and the walks after it may read the
// held records from any thread (admit_held), to the same rows.
TEST_F(ProgramModesTest, RowsThatTheStatementsKeepGivingAreComputedOnce) {
  prepare_followed_waiting([&](ProcedureState& state) {
    EXPECT_EQ(state.data.risk_sets_reread, 1);
    EXPECT_EQ(state.data.strata_list->record_count, 3);
    const double mean = 2.0 / 3;
    const Rows expected = {{1, 1 - mean}, {1, 0 - mean}, {0, 0 - mean}, {1, 1 - mean}};
    for (const int32_t expected_runs : {4, 0}) {
      runs = 0;
      expect_rows(walk_rows(state, false), expected);
      EXPECT_EQ(runs, expected_runs);
    }
    EXPECT_EQ(state.data.timed_rows_answer_every_time, 1);
    PerEventRiskSets held(&state.ledger, &state.settings, &state.design, &state.data, &state.bayes_run);
    ASSERT_TRUE(held.next_stratum());
    const char* block = held.reread_block();
    ASSERT_NE(block, nullptr);
    std::vector<double> work(static_cast<size_t>(held.admitted_doubles()));
    Rows rows;
    runs = 0;
    while (held.next_event_time())
      for (int32_t i = 0; i < held.record_count(); ++i) {
        bool candidate = false;
        const auto* record = reinterpret_cast<const double*>(block + int64_t{i} * held.record_bytes());
        if (held.admit_held(record, i, held.event_time(), held.candidates_from(), work.data(), &candidate))
          rows.push_back({work[0], work[1]});
      }
    expect_rows(rows, expected);
    EXPECT_EQ(runs, 0);
  });
}

// The runs the first walk would make, made ahead as trials in its order:
// all four clean, so that the first walk makes none and finds every row
// kept, as the second walk did above.
TEST_F(ProgramModesTest, TrialsAheadOfTheFirstWalkKeepItsRows) {
  prepare_followed_waiting([&](ProcedureState& state) {
    const double mean = 2.0 / 3;
    runs = 0;
    expect_rows(walk_rows(state, true), {{1, 1 - mean}, {1, 0 - mean}, {0, 0 - mean}, {1, 1 - mean}});
    EXPECT_EQ(trials, 4);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(state.data.timed_rows_answer_every_time, 1);
  });
}

// The trials stop at a trial that is not clean (the missing z of the
// second record, at 2), or where a record would need a third row (the
// first record's x is 2, 1, then 0 at the times 9, 3, 1). The first walk
// then makes that run and those after it as runs of its own, and takes the
// rows the clean trials kept, to the rows of a first walk without trials:
// every run is made once.
TEST_F(ProgramModesTest, TrialsStopWhereTheWalkMakesItsOwnRuns) {
  struct Case {
    Program program;
    const char* data;
    int32_t runs_alone, trials, runs_after_trials;
  };
  const Case cases[] = {
      {Program::kAfterWaiting, "time,status,z,x\n5,1,3,0\n4,0,.,0\n2,1,1,0\n", 4, 3, 2},
      {Program::kTwoSteps, "time,status,z,x\n9,1,2,0\n3,1,100,0\n1,1,100,0\n", 5, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    program_kind = c.program;
    time_followed = true;
    trials = 0;
    write_data("trial", c.data);
    Rows without_trials;
    const auto step = "tolma data=trial; model time*status(0) = x;";
    prepare(
        step,
        [&](ProcedureState& state, int32_t) {
          runs = 0;
          without_trials = walk_rows(state, false);
          EXPECT_EQ(runs, c.runs_alone);
        },
        [](ProcedureState& state) { use_program(state, 3); });
    prepare(
        step,
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          runs = 0;
          expect_rows(walk_rows(state, true), without_trials);
          EXPECT_EQ(trials, c.trials);
          EXPECT_EQ(runs, c.runs_after_trials);
          EXPECT_EQ(state.data.timed_rows_answer_every_time, -1);
        },
        [](ProcedureState& state) { use_program(state, 3); });
  }
}

// An event whose covariate the program leaves missing at its own time is
// kept (it may be at risk, and have values, at other times) and counted
// apart; in the blocks its missing value stays missing.
TEST_F(ProgramModesTest, AnEventMissingItsCovariatesAtItsOwnTimeIsKeptAndCountedApart) {
  program_kind = Program::kAfterWaiting;
  write_data("trial", "time,status,z,x\n5,1,3,0\n2,1,.,0\n");
  prepare(
      "tolma data=trial; model time*status(0) = x;",
      [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        const StratumNode* node = state.data.strata_list;
        EXPECT_EQ(node->event_freq, 1);
        EXPECT_EQ(node->missing_event_freq, 1);
        EXPECT_EQ(state.data.missing_event_freq_total, 1);
        const Rows rows = stratum_records(state, node);
        ASSERT_EQ(rows.size(), 3u);
        expect_rows({rows[0], rows[1]}, {{1, 0.5}, {1, -0.5}});
        EXPECT_EQ(rows[2][0], 1);
        EXPECT_TRUE(is_missing(rows[2][1]));
      },
      [](ProcedureState& state) { use_program(state, 3); });
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageEventMissingAtTime).size(), 1u);
}

// Under MULTIPASS the records keep the stored program inputs (here z) for
// the readers to recompute x at every event time.
TEST_F(ProgramModesTest, UnderMultipassTheRecordsKeepTheProgramInputs) {
  program_kind = Program::kAfterWaiting;
  write_data("trial", "time,status,z,x\n5,1,3,0\n4,0,10,0\n2,1,1,0\n");
  prepare(
      "tolma data=trial multipass; model time*status(0) = x;",
      [&](ProcedureState& state, int32_t result) {
        ASSERT_EQ(result, 0);
        expect_rows(stratum_records(state, state.data.strata_list), {{1, 3}, {0, 10}, {1, 1}});
      },
      [](ProcedureState& state) { use_program(state, 2); });
}

// A run that fails with the status of the statements' own error (here: z
// of 2) costs its observation only: the error is reported and the step
// goes on with a warning. A run that the host could not make (any other
// failing status) is never taken for one: the step ends with the failed
// host call's code and says what failed.
HostStatus failing_status = 0;
HostStatus run_failing_at_two(void* workspace) {
  if (program_z == 2) return failing_status;
  return run_program(workspace);
}

TEST_F(ProgramModesTest, AFailedRunCostsItsObservationOnlyWhenTheStatementsThemselvesFailed) {
  struct Case {
    HostStatus status;
    int32_t code;
    int32_t records;  // in the stratum, when the step goes on
    size_t run_failures;
  };
  const Case cases[] = {
      {make_status(true, kProgramErrorFacility, 1), kCodeWarning, 1, 0},
      {rt::kStatusFileSystemFailure, kCodeHostCallFailed, 0, 1},
  };
  host_.tables().install<host_service::host_run_program>(&run_failing_at_two);
  program_kind = Program::kDouble;
  write_data("trial", "time,status,z,x\n5,1,1,0\n3,0,2,0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    failing_status = c.status;
    expect_groups_ = c.code != kCodeHostCallFailed;
    const int32_t code = prepare(
        "tolma data=trial; model time*status(0) = x;",
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          EXPECT_EQ(state.data.strata_list->record_count, c.records);
        },
        [](ProcedureState& state) { use_program(state, 1); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(messages(kCatalogueProcedure, kMessageProgramRunFailed).size(), c.run_failures);
  }
}

// The same with the host's own compiled statements. Under statements that
// read the time, an observation whose model variable read from the data set
// (here w) is missing is rejected: w is missing at every time. A waiting
// time the statements read may be missing (the covariate is then 0).
class CompiledProgramModesTest : public RiskSetFixture {};

TEST_F(CompiledProgramModesTest, AMissingModelVariableOfTheDataRejectsTheObservation) {
  write_data("trial", "time,status,wait,w\n5,1,3,1\n4,0,.,2\n3,1,1,.\n2,1,.,4\n");
  for (const char* options : {"", " multipass"}) {
    prepare(
        std::string("tolma data=trial") + options +
            "; model time*status(0) = plant w; if wait = . or time <= wait then plant = 0; else plant = 1;",
        [&](ProcedureState& state, int32_t result) {
          ASSERT_EQ(result, 0);
          EXPECT_EQ(state.data.strata_list->record_count, 3) << options;
          EXPECT_EQ(state.data.event_freq_total, 2) << options;
        },
        [](ProcedureState& state) { state.settings.has_program_statements = state.settings.risk_set_flag ? 2 : 3; });
  }
  const std::vector<rt::MessageRecord> notes = messages(kCatalogueProcedure, kMessageObservationsNotUsed);
  ASSERT_EQ(notes.size(), 2u);
}

}  // namespace
