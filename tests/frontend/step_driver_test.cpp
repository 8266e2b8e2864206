// The step driver: the BY-group loop with its per-group sequence, the
// skipped group, the fit chosen by TIES= and the data layout, the blocked
// per-observation file and the alternative-engine road.
#include <cstring>

#include "bridge_objects.h"
#include "fit/blocked_file.h"
#include "step/by_group_run.h"
#include "frontend/ground/messages.h"
#include "frontend/ground/risk_set_block_file.h"
#include "frontend/ground/statement_requests.h"
#include "assess/assess_driver.h"
#include "dataprep/prepare_by_group.h"
#include "frontend/summaries/data_summaries.h"
#include "frontend/statements/output_setup.h"
#include "inference/explained_variation.h"
#include "inference/outest_rows.h"
#include "inference/ph_residual_test.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "survival/out_data_set_writer.h"
#include "survival/output_passes.h"
#include "host/step_records.h"
#include "host_object.h"
#include "tests/frontend/step_test_host.h"

namespace {

// The plain program without TIES= or output options. Tests that need such settings either script
// them through hooks or write their own program text.
constexpr char kProgram[] = "tolma data=grouped; model time*status(0) = age;";

// Runs whole programs through the driver while subsystem_script() records the calls and lets hooks
// set results or change the state. A recorded per-group call carries its group number after an
// '@', which calls_of_group uses to pick out one group's sequence.
class StepDriverTest : public StepTestHost {
 protected:
  // The 3 asks for three BY groups, which is why the per-group counts below are 3.
  StepDriverTest() { add_data_set("grouped", trial_variables(), 3); }

  // Keeps the calls that end in "@<group>" and strips that ending, so "prepare_by_group@2" comes
  // back for group 2 as "prepare_by_group". The '@' is part of the match, so "@11" is not taken
  // for group 1.
  std::vector<std::string> calls_of_group(int group) const {
    std::vector<std::string> out;
    std::string suffix(1, '@');
    suffix.append(std::to_string(group));
    for (const std::string& c : subsystem_script().calls)
      if (c.size() > suffix.size() && c.compare(c.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(c.substr(0, c.size() - suffix.size()));
    return out;
  }
};

TEST_F(StepDriverTest, EachGroupRunsTheSequenceAndAFailedPreparationSkipsItsGroup) {
  // Makes the preparation of the second group fail, while groups 1 and 3 keep the default result.
  subsystem_script().preparation[2] = kCodeDataProblem;
  // An OUTPUT statement with OUT= was processed.
  subsystem_script().output_setup = [](ProcedureState* s) {
    // The state's own address serves as a pointer that is not null.
    s->output.output_data = s;
    s->settings.output_mode = 1;
  };
  EXPECT_EQ(run_procedure(kProgram), 0);
  // Output is set up once for the step, not once per group.
  EXPECT_EQ(subsystem_script().count("setup_output"), 1);
  const std::vector<std::string> full = {"prepare_by_group", "print_data_summaries", "fit_and_select",
                                         "run_output_baseline(0)", "write_out_data_set"};
  EXPECT_EQ(calls_of_group(1), full);
  // The failed group gets no summaries, fit or OUT= rows, but the output pass still runs, with
  // -108 in place of 0. The step as a whole returns 0 and goes on to group 3.
  EXPECT_EQ(calls_of_group(2), (std::vector<std::string>{"prepare_by_group", "run_output_baseline(-108)"}));
  EXPECT_EQ(calls_of_group(3), full);
  EXPECT_EQ(subsystem_script().evaluator, &evaluate_breslow_newton);
}

// The output manager's clean-up request, the last act of the termination
// handler: it counts its calls and checks that the step's state is still
// the driver's, whose frame must hold it while the handler runs.
struct ManagerCleanUp {
  static int calls;
  static int on_live_state;
  // A static function, because the method table holds plain function pointers. That is also why
  // the counters are static. The second counter moves only when the context still leads to a state
  // that has this manager and is marked terminated.
  static HostStatus request(HostObject* manager, void*, int64_t, int64_t, MethodArgument*) {
    ++calls;
    const ProcedureState* state = current_step_context()->procedure_state;
    if (state != nullptr && state->output.output_manager == manager && state->ledger.terminated == 1) ++on_live_state;
    return 0;
  }
};
int ManagerCleanUp::calls = 0;
int ManagerCleanUp::on_live_state = 0;

TEST_F(StepDriverTest, AStepThatReturnsRunsItsCleanUpOnceOnTheLiveState) {
  MethodOps ops{&ManagerCleanUp::request, nullptr, 0};
  void* method_words[12] = {};
  // Places the request in the table entry through which the termination handler calls the manager.
  // The table, the ops and the manager are locals here and outlive run_procedure, which uses them.
  method_words[10] = &ops;
  HostObject manager{reinterpret_cast<MethodTable*>(method_words)};
  subsystem_script().output_setup = [&manager](ProcedureState* s) { s->output.output_manager = &manager; };
  // The counters are static, so they have to be reset before the run.
  ManagerCleanUp::calls = ManagerCleanUp::on_live_state = 0;
  EXPECT_EQ(run_procedure(kProgram), 0);
  EXPECT_EQ(subsystem_script().count("fit_and_select"), 3);  // the step ran to its end
  // Exactly one call: the handler must not run again after a normal return has already cleaned up.
  EXPECT_EQ(ManagerCleanUp::calls, 1);
  EXPECT_EQ(ManagerCleanUp::on_live_state, 1);
  // Once the driver's frame is gone the host no longer holds its state.
  EXPECT_EQ(current_step_context()->procedure_state, nullptr);
}

// The fit hook fills the fields and the preparation hook of the next group expects them cleared.
// Group 1 therefore checks the initial state, and groups 2 and 3 check the clearing.
TEST_F(StepDriverTest, AGroupEndClearsThePointersIntoItsPool) {
  int prepared = 0;
  subsystem_script().on_prepare = [&](ProcedureState* s) {
    ++prepared;
    EXPECT_NE(s->ledger.group_pool, nullptr);
    EXPECT_EQ(s->fit.robust_covariance, nullptr);
    EXPECT_EQ(s->design.model.design, nullptr);
    EXPECT_EQ(s->fit.selection_steps[0], nullptr);
    EXPECT_EQ(s->ledger.group_note_count, 0);
  };
  subsystem_script().on_fit = [](ProcedureState* s) {
    // These addresses are not objects of the right kind. They merely have to differ from null, so
    // that a field left uncleared shows up in the next group.
    s->fit.robust_covariance = &s->settings.alpha;
    s->design.model.design = reinterpret_cast<DesignModel*>(s);
    s->fit.selection_steps[0] = reinterpret_cast<SelectionStep*>(s);
    s->ledger.group_note_count = 1;
  };
  subsystem_script().model = [](ProcedureState* s, StatementNode*) { s->settings.ties = kTiesEfron; };
  EXPECT_EQ(run_procedure(kProgram), 0);
  // Shows that the hook really ran for the three groups; otherwise the expectations inside it
  // would pass without being tested.
  EXPECT_EQ(prepared, 3);
  EXPECT_EQ(subsystem_script().evaluator, &evaluate_efron_newton);
}

// OUTEST= holds the estimates of a fit that stopped short of convergence
// too, with its status; NOFIT leaves it nothing to hold.
TEST_F(StepDriverTest, AFitThatDoesNotConvergeSkipsTheAnalysesThatNeedIt) {
  // Reports a fit that did not converge. ASSESS is then skipped, while explained variation and the
  // OUTEST= rows are still produced for the three groups.
  subsystem_script().fit_status = 1;
  subsystem_script().output_setup = [](ProcedureState* s) { s->output.outest_data = s; };
  EXPECT_EQ(run_procedure("tolma data=grouped outest=est ev; model time*status(0) = age; assess ph;"), 0);
  EXPECT_EQ(subsystem_script().count("compute_explained_variation"), 3);  // whatever the fit status
  EXPECT_EQ(subsystem_script().count("write_outest_rows"), 3);
  EXPECT_FALSE(subsystem_script().called("run_assess"));
  // A fresh script drops the recorded calls and the hooks together, so the fit status and the
  // output hook have to be set again.
  subsystem_script() = SubsystemScript{};
  subsystem_script().fit_status = 1;
  subsystem_script().output_setup = [](ProcedureState* s) { s->output.outest_data = s; };
  subsystem_script().model = [](ProcedureState* s, StatementNode*) {
    s->settings.ties = kTiesBreslow;
    s->fit.effects_in_model = 1;
    s->settings.nofit = 1;
  };
  EXPECT_EQ(run_procedure("tolma data=grouped outest=est; model time*status(0) = age / nofit;"), 0);
  EXPECT_FALSE(subsystem_script().called("write_outest_rows"));
  // Back to the default fit status, under which ASSESS runs for the three groups as well. This
  // shows that the earlier skip came from the fit and not from the program text.
  subsystem_script() = SubsystemScript{};
  EXPECT_EQ(run_procedure("tolma data=grouped outest=est; model time*status(0) = age; assess ph;"), 0);
  EXPECT_EQ(subsystem_script().count("write_outest_rows"), 3);
  EXPECT_EQ(subsystem_script().count("run_assess"), 3);
}

TEST_F(StepDriverTest, TheEvaluatorFollowsTiesAndTheDataLayout) {
  struct Case {
    int32_t ties;
    uint8_t time_kind;
    int32_t paired;
    uint8_t reads_time;
    LoglikNewtonFn expected;
  };
  // Under Breslow and Efron, paired records bring start/stop or entry-time input back to the plain
  // evaluator, while discrete and exact ties stay with the _td form. Single-time input also moves
  // to the _td form when the program reads the time. An unknown ties value such as 9 gives null.
  const Case cases[] = {
      {kTiesBreslow, kTimeSingle, 0, 0, &evaluate_breslow_newton},
      {kTiesBreslow, kTimeStartStop, 0, 0, &evaluate_breslow_newton_td},
      {kTiesBreslow, kTimeStartStop, 1, 0, &evaluate_breslow_newton},
      {kTiesEfron, kTimeSingle, 0, 1, &evaluate_efron_newton_td},
      {kTiesEfron, kTimeEntryTime, 1, 0, &evaluate_efron_newton},
      {kTiesDiscrete, kTimeStartStop, 1, 0, &evaluate_discrete_newton_td},
      {kTiesDiscrete, kTimeSingle, 0, 0, &evaluate_discrete_newton},
      {kTiesExact, kTimeStartStop, 1, 0, &evaluate_exact_newton_td},
      {kTiesExact, kTimeSingle, 0, 1, &evaluate_exact_newton_td},
      {9, kTimeSingle, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    ProcedureState state{};
    state.settings.ties = c.ties;
    state.settings.time_input_kind = c.time_kind;
    state.data.paired_records = c.paired;
    state.settings.program_reads_time = c.reads_time;
    EXPECT_EQ(newton_evaluator_for(&state.settings, &state.data), c.expected)
        << c.ties << " " << int(c.time_kind) << " " << c.paired;
  }
}

TEST(BlockedFilePageSize, HoldsTheLargestStratumWithinTheHostsLimits) {
  // 1000 rows of 64 bytes need 64000 bytes, which becomes 65536, or 16 steps of 4096.
  EXPECT_EQ(blocked_file_page_size(1000, 64, 4096, 1048576), 65536);
  // The rows would need 2.56 billion bytes, more than a signed 32-bit integer holds, and the
  // result is capped at the upper limit of 1048576.
  EXPECT_EQ(blocked_file_page_size(40000000, 64, 4096, 1048576), 1048576);
  EXPECT_EQ(blocked_file_page_size(10, 64, 4096, 1048576), 4096);
  // 100 rows of 40 bytes make 4000, just under one step, so the page is 4096.
  EXPECT_EQ(blocked_file_page_size(100, 40, 4096, 1048576), 4096);
  EXPECT_EQ(blocked_file_page_size(0, 8192, 4096, 1048576), 8192);  // never less than one row
}

// The fit sees the blocked file open with the row layout of its parameters;
// it is closed and cleared right after the analyses that read it.
TEST_F(StepDriverTest, TheBlockedFileIsSizedOpenedAndClosedAroundEachFit) {
  struct Case {
    const char* options;
    int32_t rows_per_block;
  };
  // Without strata the largest stratum holds no rows: one page step of
  // 4096 bytes; with XCBMINOPT the host's default page of 65536 bytes,
  // which still gives whole rows per block.
  for (const Case& c : {Case{"covs zph", 4096 / 128}, Case{"covs zph xcbminopt", 65536 / 128}}) {
    SCOPED_TRACE(c.options);
    // Static, so the hook can take its address without capturing it. It is therefore reset at the
    // start of each pass.
    static RiskSetBlockFile file;
    file = RiskSetBlockFile{};
    // Holds copies taken during the fits, because the driver clears the file itself before the run
    // returns.
    std::vector<RiskSetBlockFile> during_fit;
    subsystem_script() = SubsystemScript{};
    subsystem_script().model = [](ProcedureState* s, StatementNode*) { s->settings.ties = kTiesEfron; };
    subsystem_script().output_setup = [](ProcedureState* s) { s->data.risk_block_file = &file; };
    // Sets the parameter count during preparation, so it is in place before the fit, where the row
    // layout is checked.
    subsystem_script().on_prepare = [](ProcedureState* s) { s->data.param_count = 5; };
    subsystem_script().on_fit = [&](ProcedureState* s) { during_fit.push_back(*s->data.risk_block_file); };
    std::string program("tolma data=grouped ");
    program.append(c.options).append("; model time*status(0) = age;");
    EXPECT_EQ(run_procedure(program), 0);
    ASSERT_EQ(during_fit.size(), 3u);
    EXPECT_NE(during_fit[0].block_file, nullptr);
    EXPECT_EQ(during_fit[0].row_length, 16);  // EFRON, 5 parameters and ZPH: 2p + 5 + 1
    // 16 values of 8 bytes each. A page of 4096 bytes then holds 32 rows, and one of 65536 holds
    // 512.
    EXPECT_EQ(during_fit[0].row_bytes, 128);
    EXPECT_EQ(during_fit[0].rows_per_block, c.rows_per_block);
    EXPECT_EQ(subsystem_script().count("test_ph_residuals"), 3);
    // After the last group the file is closed and its layout is back to zero.
    EXPECT_EQ(file.block_file, nullptr);
    EXPECT_EQ(file.row_length, 0);
  }
}

// ---- the alternative engine, present

int32_t engine_codes[] = {0, 4, 0};
int engine_groups = 0;

// Reports its outcome through the bridge's completion_code and returns 0 regardless. The three
// groups get the codes 0, 4 and 0 in turn.
int64_t engine_run_group(void* object) {
  auto* engine = static_cast<EngineBridge*>(object);
  engine->completion_code = engine_codes[engine_groups++ % 3];
  return 0;
}

// Has static storage because engine_entry stores its address in the bridge, which uses it after
// that call has returned.
BridgeOperations engine_operations{};

int64_t engine_entry(void* object, int64_t*) {
  static_cast<EngineBridge*>(object)->operations = &engine_operations;
  return 0;
}

// Loads nothing: the address of a static word is enough to give the module slot a value that is
// not null, and the entry point comes from entry_of_module.
HostStatus load_present_module(void** slot, const char*, int32_t, int32_t, int32_t, int32_t) {
  static int module_word;
  *slot = &module_word;
  return kStatusOk;
}

HostStatus entry_of_module(void*, void** entry) {
  *entry = reinterpret_cast<void*>(&engine_entry);
  return kStatusOk;
}

TEST_F(StepDriverTest, ThePresentEngineRunsEveryGroupAndTheStepEndsWithItsLargestCode) {
  engine_groups = 0;
  // kEngineRunGroup is a byte offset into the operations table, so it is divided by the 8 bytes of
  // a slot to get the index.
  engine_operations.slot[kEngineRunGroup / 8] = reinterpret_cast<void*>(&engine_run_group);
  host_.tables().install<host_service::host_load_module>(&load_present_module);
  host_.tables().install<host_service::host_get_module_entry>(&entry_of_module);
  subsystem_script().model = [](ProcedureState* s, StatementNode*) {
    s->settings.ties = kTiesBreslow;
    s->fit.effects_in_model = 1;
    s->settings.competing_risks = 1;
    s->settings.use_engine_bridge = 1;
  };
  // The 4 of the second group decides the step's code, although the third group ends with 0.
  EXPECT_EQ(run_procedure(kProgram), kCodeWarning);
  EXPECT_EQ(engine_groups, 3);
  // With the engine in charge, the driver's own output setup and group preparation are bypassed.
  EXPECT_FALSE(subsystem_script().called("setup_output"));
  EXPECT_FALSE(subsystem_script().called("prepare_by_group"));
}

}  // namespace
