// The statement walk's rules: which statements count, which are ignored in
// the company of BAYES, RANDOM or EVENTCODE=, the records made from the
// first statement that asks for them, and the bridges statement processing
// loads. Statements the grammar does not carry yet are built as nodes the
// way the host parser delivers them.
#include <cstring>
#include <deque>

#include "bridge_objects.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/roc_setup.h"
#include "frontend/ground/statement_requests.h"
#include "step/statement_walk.h"
#include "host/host_entries.h"
#include "inference/bridge_access.h"
#include "tests/frontend/step_test_host.h"

namespace {

// The leading space and closing semicolon let tests glue this between a PROC statement and further
// statements, as in "tolma data=trial;" + kModel + " strata sex;".
constexpr char kModel[] = " model time*status(0) = age;";

// A statement list as the host parser delivers it.
class NodeList {
 public:
  // Appends a node and links it behind the previous one, so the order of the calls is the order of
  // the statements. The returned pointer stays good across later calls, which lets a test set
  // flags or options after the node is in the list.
  StatementNode* add(const char* name, uint8_t kind = kStatementProcedure) {
    Node& n = nodes_.emplace_back();
    // The name field has a fixed width, is padded with blanks and gets no terminating null. The
    // copy that follows is not bounded by the field, so a name must fit in it.
    std::memset(n.node.name, ' ', sizeof n.node.name);
    std::memcpy(n.node.name, name, std::strlen(name));
    n.node.kind = kind;
    n.node.options = &n.options;
    // The new node is already counted here, so its predecessor sits at size() - 2. The first node
    // has no predecessor, and the last keeps the null `next` it was initialised with.
    if (nodes_.size() > 1) nodes_[nodes_.size() - 2].node.next = &n.node;
    return &n.node;
  }
  // Needs at least one add() before it, since front() of an empty deque is undefined.
  StatementNode* first() { return &nodes_.front().node; }

 private:
  struct Node {
    StatementNode node{};
    StatementOptions options{};
  };
  // Nodes hold the addresses of one another and of their own options. A deque that grows at its
  // end leaves its elements in place, while a growing vector would move them and leave those
  // pointers dangling.
  std::deque<Node> nodes_;
};

// Tests reach the walk in two ways. Hand-built NodeLists go through walk(), or straight to the
// functions under test inside run_step_on_state, while program text goes through run_statements
// and so through the parser as well. Results are then read from the step's state, from the host's
// messages and from the calls that subsystem_script() recorded.
class StatementWalkTest : public StepTestHost {
 protected:
  // Registers the data set that the programs below name as data=trial, before a test body starts.
  StatementWalkTest() { add_data_set("trial", trial_variables()); }

  // Runs the dependent records and the walk over `nodes` in a step;
  // `inspect` sees the state and what the walk found. Returns the code.
  int32_t walk(NodeList& nodes, const std::function<void(ProcedureState&, const StatementWalk&)>& inspect = {}) {
    return run_step_on_state([&](ProcedureState& state) {
      // The ledger gets its step pool first, because make_dependent_records is handed that ledger.
      // The records are made before the walk, which works on the same state.
      state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
      make_dependent_records(&state.ledger, &state.settings, &state.inference, nodes.first());
      const StatementWalk found = walk_statements(&state, nodes.first());
      // The inspection has to happen inside the step, while the state and the records it points to
      // are still there.
      if (inspect) inspect(state, found);
    });
  }

  // Gives an empty string when the message was not issued, so a comparison with a name fails
  // cleanly. std::get throws if the first argument is not text, which is why the
  // repeated-statement message, whose first argument is a number, is read without this helper.
  std::string first_text_argument(int32_t catalogue, int32_t number) const {
    const auto m = messages(catalogue, number);
    return m.empty() ? "" : std::get<std::string>(m[0].arguments[0]);
  }
};

// Both BAYES statements are counted, yet a single one is handled. The four statements between them
// leave no request behind, and the step still returns 0: being ignored under BAYES does not raise
// the code.
TEST_F(StatementWalkTest, BayesIgnoresContrastTestOutputAndAssess) {
  NodeList nodes;
  nodes.add("MODEL");
  nodes.add("BAYES");
  nodes.add("CONTRAST");
  nodes.add("TEST");
  nodes.add("OUTPUT");
  nodes.add("ASSESS");
  nodes.add("BAYES");
  EXPECT_EQ(walk(nodes, [](ProcedureState& s, const StatementWalk& w) {
              EXPECT_NE(s.settings.bayes, nullptr);
              EXPECT_EQ(w.test_count, 0);
              EXPECT_EQ(w.output, nullptr);
              EXPECT_EQ(w.bayes_count, 2);
              EXPECT_EQ(s.settings.assess_request, nullptr);
              EXPECT_EQ(s.settings.contrast_requests[0], nullptr);
              EXPECT_EQ(s.settings.test_requests[0], nullptr);
            }),
            0);
  const auto ignored = messages(kCatalogueProcedure, kMessageIgnoredUnderBayes);
  // A fatal check, because elements 0 and 3 are read next. The messages follow statement order,
  // from CONTRAST to ASSESS.
  ASSERT_EQ(ignored.size(), 4u);
  EXPECT_EQ(std::get<std::string>(ignored[0].arguments[0]), "CONTRAST");
  EXPECT_EQ(std::get<std::string>(ignored[3].arguments[0]), "ASSESS");
  // Only the first BAYES statement reaches its handler.
  EXPECT_EQ(subsystem_script().count("apply_bayes_options"), 1);
}

// Ignoring statements because of RANDOM raises the step to a warning, unlike the same treatment
// under BAYES. The second list holds both, and there OUTPUT is reported under BAYES alone.
TEST_F(StatementWalkTest, RandomIgnoresOutputBaselineAndAssessWhileBayesComesFirst) {
  NodeList nodes;
  nodes.add("MODEL");
  nodes.add("RANDOM");
  nodes.add("OUTPUT");
  nodes.add("BASELINE");
  nodes.add("ASSESS");
  nodes.add("HAZARDRATIO");
  nodes.add("HAZARDRATIO");
  EXPECT_EQ(walk(nodes, [](ProcedureState& s, const StatementWalk& w) {
              ASSERT_NE(s.settings.random_spec, nullptr);
              // The name is padded with blanks and has no terminator, so exactly six characters
              // are taken for the comparison.
              EXPECT_STREQ(std::string(s.settings.random_spec->statement->name, 6).c_str(), "RANDOM");
              EXPECT_EQ(w.output, nullptr);
              EXPECT_EQ(w.baseline, nullptr);
              // Every HAZARDRATIO statement becomes a request.
              ASSERT_NE(s.settings.hazard_ratio_requests[0], nullptr);
              // The requests can be reached in two ways, by array index and by the `next` chain,
              // and both must agree on the order.
              EXPECT_EQ(s.settings.hazard_ratio_requests[0]->next, s.settings.hazard_ratio_requests[1]);
            }),
            kCodeWarning);  // the three statements ignored
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageIgnoredWithRandom).size(), 3u);

  NodeList both;
  both.add("MODEL");
  both.add("BAYES");
  both.add("RANDOM");
  both.add("OUTPUT");
  // The first walk left three RANDOM messages behind. Without clearing them the has_message check
  // at the end would find those and fail.
  host_.messages().clear();
  walk(both);
  EXPECT_EQ(first_text_argument(kCatalogueProcedure, kMessageIgnoredUnderBayes), "OUTPUT");
  EXPECT_FALSE(has_message(kCatalogueProcedure, kMessageIgnoredWithRandom));
}

// EVENTCODE= treats its companions in two ways: BAYES and RANDOM stop the step with a statement
// error, while DIRADJ and the ASSESS family are passed over and the step returns 0.
TEST_F(StatementWalkTest, EventcodeRefusesBayesAndRandomAndIgnoresDiradjAndAssess) {
  for (const char* statement : {"BAYES", "RANDOM"}) {
    NodeList nodes;
    StatementNode* model = nodes.add("MODEL");
    // Marks the option slot as given with a value, which is how EVENTCODE= arrives on MODEL. In
    // the second half the same setting shows up as competing_risks == 1.
    model->options->slot[33].present = kSlotValue;
    nodes.add(statement);
    // first_text_argument reads the oldest message. Without clearing, the RANDOM pass would still
    // see the refusal of BAYES.
    host_.messages().clear();
    EXPECT_EQ(walk(nodes), kCodeStatementError);
    EXPECT_EQ(first_text_argument(kCatalogueProcedure, kMessageRefusedUnderEventcode), statement);
  }
  NodeList nodes;
  StatementNode* model = nodes.add("MODEL");
  model->options->slot[33].present = kSlotValue;
  // This flag bit asks for DIRADJ. FirstStatementsMakeTheirRecords sets the same bit without
  // EVENTCODE= and does get a diradj_request.
  nodes.add("BASELINE")->flags[0] = 0x08;
  nodes.add("ASSESS");
  nodes.add("CUMULATIVERESIDUALS");
  host_.messages().clear();
  EXPECT_EQ(walk(nodes, [](ProcedureState& s, const StatementWalk& w) {
              EXPECT_EQ(s.settings.competing_risks, 1);
              EXPECT_EQ(s.settings.diradj_request, nullptr);
              EXPECT_NE(w.baseline, nullptr);  // BASELINE itself still counts
            }),
            0);
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageIgnoredUnderEventcode));
  // Two messages for two statements: CUMULATIVERESIDUALS is treated like ASSESS here.
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageAssessUnderEventcode).size(), 2u);
}

// The host parser cannot deliver a MODEL statement without DATA= (its
// variables resolve against the data set), so the PROC statement comes
// alone here.
TEST_F(StatementWalkTest, AProcStatementWithoutDataEndsTheStepAsUnusableInput) {
  NodeList nodes;
  nodes.add("TOLMA");
  EXPECT_EQ(walk(nodes), kCodeUnusableInput);
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageNoInputData));
}

// The first list checks the records made from BASELINE and NLOPTIONS, and that no post-fit bridge
// is loaded for it. The second shows that LSMEANS does load that bridge.
TEST_F(StatementWalkTest, FirstStatementsMakeTheirRecords) {
  NodeList nodes;
  nodes.add("MODEL");
  nodes.add("BASELINE")->flags[0] = 0x08;
  nodes.add("NLOPTIONS");
  StatementNode* last = nodes.add("NLOPTIONS");
  // A programming statement named like a statement is not one.
  nodes.add("STORE", kStatementProgram);
  walk(nodes, [&](ProcedureState& s, const StatementWalk&) {
    EXPECT_NE(s.settings.diradj_request, nullptr);
    // NLOPTIONS goes against the usual rule for repeats: the last of the two statements is the one
    // kept.
    EXPECT_EQ(s.fit.nloptions_statement, last);
    EXPECT_EQ(s.inference.postfit_bridge, nullptr);
  });
  NodeList postfit;
  postfit.add("MODEL");
  postfit.add("LSMEANS");
  walk(postfit, [](ProcedureState& s, const StatementWalk&) { EXPECT_NE(s.inference.postfit_bridge, nullptr); });
}

// MODEL, STRATA and FREQ are each given twice, which makes three messages, and the step still
// returns 0. The count of process_model_statement shows that the second MODEL goes no further than
// the warning.
TEST_F(StatementWalkTest, RepeatedStatementsAreWarnedAboutAndOnlyTheFirstCounts) {
  EXPECT_EQ(run_statements("tolma data=trial;" + std::string(kModel) +
                           " model time*status(0) = sex; strata sex; strata age; freq w; freq age;"),
            0);
  const auto repeated = messages(kCatalogueProcedure, kMessageRepeatedStatement);
  ASSERT_EQ(repeated.size(), 3u);
  EXPECT_EQ(std::get<int32_t>(repeated[0].arguments[0]), 2);
  EXPECT_EQ(std::get<std::string>(repeated[0].arguments[1]), "MODEL");
  EXPECT_EQ(std::get<std::string>(repeated[1].arguments[1]), "STRATA");
  EXPECT_EQ(std::get<std::string>(repeated[2].arguments[1]), "FREQ");
  EXPECT_EQ(subsystem_script().count("process_model_statement"), 1);
}

TEST_F(StatementWalkTest, StatementProcessingRunsItsStepsInOrder) {
  EXPECT_EQ(run_statements("tolma data=trial;" + std::string(kModel) + " strata sex;",
                           [](ProcedureState& s) {
                             EXPECT_EQ(s.settings.strata_var_count, 1);
                             EXPECT_NE(s.design.model_variable_list, nullptr);
                             EXPECT_EQ(s.settings.has_program_statements, 0);
                           }),
            0);
  // Compares the whole list of recorded calls, so an added, dropped or reordered call fails the
  // test.
  EXPECT_EQ(subsystem_script().calls,
            (std::vector<std::string>{"process_model_statement", "check_model_variables_in_data"}));
}

TEST_F(StatementWalkTest, WeightWithDiscreteOrExactTiesEndsTheStep) {
  for (int32_t ties : {kTiesDiscrete, kTiesExact}) {
    // The model hook sets the ties method directly in the settings, since the program text has no
    // TIES= option. It captures `ties` by value, so each pass keeps its own method.
    subsystem_script().model = [ties](ProcedureState* s, StatementNode*) { s->settings.ties = ties; };
    host_.messages().clear();
    EXPECT_EQ(run_statements("tolma data=trial;" + std::string(kModel) + " weight w;"), kCodeStatementError);
    EXPECT_EQ(first_text_argument(kCatalogueProcedure, kMessageWeightWithTies),
              ties == kTiesDiscrete ? "DISCRETE" : "EXACT");
  }
}

// The assignment lacks its right-hand operand, so it is the programming statement that fails and
// not MODEL. The result is a setup failure, not a statement error.
TEST_F(StatementWalkTest, ProgrammingStatementsTheHostRejectsEndTheStep) {
  EXPECT_EQ(run_statements("tolma data=trial;" + std::string(kModel) + " x = age * ;"), kCodeSetupFailure);
}

TEST_F(StatementWalkTest, ARocStatementMakesWaldTheDefaultTypeThreeTestEvenWithoutTheAnalysis) {
  NodeList nodes;
  nodes.add("TOLMA");
  nodes.add("MODEL");
  nodes.add("ROC");
  // Starts at -1 so that a type3 that was not read cannot pass for the expected 8. The value is
  // copied out because the state belongs to the step.
  int32_t type3 = -1;
  EXPECT_EQ(run_step_on_state([&](ProcedureState& state) {
              state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
              // The walk starts at MODEL, after the PROC statement, whereas set_up_roc_analysis
              // takes the PROC statement itself. The walk has to come first, because its
              // has_roc_statement is passed on.
              const StatementWalk found = walk_statements(&state, nodes.first()->next);
              set_up_roc_analysis(&state, nodes.first(), nullptr, found.has_roc_statement, &make_roc_model_access);
              type3 = state.settings.type3;
              EXPECT_EQ(state.inference.roc_bridge, nullptr);
            }),
            0);
  EXPECT_EQ(type3, 8);
}

TEST_F(StatementWalkTest, TheRocBridgeLoadsAndReadsTheStatements) {
  EXPECT_EQ(run_statements("tolma data=trial concordance;" + std::string(kModel),
                           [](ProcedureState& s) {
                             // Fatal on null, because the next two checks read through the bridge.
                             ASSERT_NE(s.inference.roc_bridge, nullptr);
                             EXPECT_NE(s.inference.roc_bridge->operations, nullptr);
                             EXPECT_NE(s.inference.roc_bridge->result->model_access, nullptr);
                           }),
            0);
  EXPECT_FALSE(has_message(kCatalogueProcedure, kMessageBridgeMissing));
}

TEST_F(StatementWalkTest, ARocAnalysisTheStepRulesOutIsRefusedWithANote) {
  struct Case {
    const char* options;
    const char* statements;
    int32_t note;
  };
  // A ruled-out statement (WEIGHT, STRATA) and a ruled-out option (COVS, NOTRUNCATE) give
  // different notes. FREQ by itself is not the reason in the last case, its option is.
  const Case cases[] = {
      {"concordance", " weight w;", kMessageRocRefused},
      {"concordance covs", "", kMessageRocRefusedOption},
      {"concordance", " strata sex;", kMessageRocRefused},
      {"concordance", " freq w / notruncate;", kMessageRocRefusedOption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + std::string(c.statements));
    host_.messages().clear();
    // The last case, for example, becomes "tolma data=trial concordance; model time*status(0) =
    // age; freq w / notruncate;". A refusal keeps the bridge unloaded but leaves the return code
    // at 0.
    EXPECT_EQ(run_statements("tolma data=trial " + std::string(c.options) + ";" + kModel + c.statements,
                             [](ProcedureState& s) { EXPECT_EQ(s.inference.roc_bridge, nullptr); }),
              0);
    EXPECT_TRUE(has_message(kCatalogueProcedure, c.note));
    EXPECT_FALSE(has_message(kCatalogueProcedure, kMessageBridgeMissing));
  }
}

// Programming statements rule the ROC analysis out, unless they are all
// FORMAT statements: then the analysis goes on to its bridge.
// An assignment has no keyword, whatever the variable is called.
TEST_F(StatementWalkTest, FormatStatementsAloneLeaveTheRocAnalysisAsked) {
  // FORMATS checks that the keyword is matched whole: a comparison of just the first six letters
  // would let it through as FORMAT.
  for (const char* program : {"FORMAT", "FORMATS", ""}) {
    SCOPED_TRACE(program);
    host_.messages().clear();
    NodeList nodes;
    nodes.add("TOLMA")->flags[4] = 0x08;  // CONCORDANCE
    nodes.add("MODEL");
    nodes.add("FORMAT", kStatementProgram);
    nodes.add(program, kStatementProgram);
    const bool only_format = std::strcmp(program, "FORMAT") == 0;
    EXPECT_EQ(run_step_on_state([&](ProcedureState& state) {
                state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
                // Passes false for the ROC statement, so the request comes from the CONCORDANCE
                // flag alone.
                set_up_roc_analysis(&state, nodes.first(), nullptr, false, &make_roc_model_access);
                EXPECT_EQ(state.inference.roc_bridge != nullptr, only_format);
              }),
              0);
    EXPECT_EQ(has_message(kCatalogueProcedure, kMessageRocWithProgram), !only_format);
  }
}

TEST_F(StatementWalkTest, TheAlternativeEngineRefusesWhatItDoesNotSupportOrLoads) {
  // The hook leaves the settings under which the engine bridge is used, and it stays in force for
  // the three runs below. STRATA and COVS are refused in turn, then the plain program loads the
  // bridge.
  subsystem_script().model = [](ProcedureState* s, StatementNode*) {
    s->settings.ties = kTiesBreslow;
    s->fit.effects_in_model = 1;
    s->settings.competing_risks = 1;
    s->settings.use_engine_bridge = 1;
  };
  EXPECT_EQ(run_statements("tolma data=trial;" + std::string(kModel) + " strata sex;"), kCodeUnsupported);
  EXPECT_EQ(first_text_argument(kCatalogueEngineChecks, kMessageEngineRefused), "STRATA");
  EXPECT_EQ(run_statements("tolma data=trial covs;" + std::string(kModel)), kCodeUnsupported);
  EXPECT_TRUE(has_message(kCatalogueEngineChecks, kMessageEngineRefusedOption));

  // Drops the refusals of the first two runs, so that the final check speaks for the plain program
  // alone.
  host_.messages().clear();
  EXPECT_EQ(run_statements("tolma data=trial;" + std::string(kModel),
                           [](ProcedureState& s) {
                             ASSERT_NE(s.fit.engine_bridge, nullptr);
                             EXPECT_NE(s.fit.engine_bridge->operations, nullptr);
                             EXPECT_NE(s.fit.engine_bridge->fit_access, nullptr);
                           }),
            0);
  EXPECT_FALSE(has_message(kCatalogueProcedure, kMessageBridgeMissing));
}

}  // namespace
