// The output set-up on whole steps over the bundled data: which tables a
// step defines, with which columns and labels, the cross-statement checks
// with their messages and codes, and the output data sets.
#include <string>
#include <vector>

#include "bridge_objects.h"
#include "data/data_set_store.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/baseline_table_definitions.h"
#include "frontend/statements/output_data_sets.h"
#include "frontend/ground/output_rows.h"
#include "frontend/ground/statistic_requests.h"
#include "frontend/ground/step_memory.h"
#include "frontend/ground/statement_requests.h"
#include "host/message_catalogues.h"
#include "host_status.h"
#include "host/host.h"
#include "host/last_error.h"
#include "data/output_data_set.h"
#include "host/service_status.h"
#include "tests/output/output_step_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Adds two helpers to the fixture for the tests below. The steps run only as far as the output
// set-up, and a test looks at the live state in a callback or at the return code and messages
// afterwards. Messages add up over the steps of one test, so an unchanged count after a second
// step shows that it added none.
class OutputSetupTest : public OutputStepTest {
 protected:
  // For steps where only the return code and the messages matter: the callback does nothing.
  int32_t setup(const std::string& program) {
    return run_setup(program, [](ProcedureState*) {});
  }

  // The variables of an output data set, in order.
  Names variables(void* data_set) {
    // If there is no target or no writer for the handle, the list stays empty, so a comparison
    // fails with a readable difference instead of a null dereference.
    Names names;
    rt::OutputTarget* target = host_.data_sets().output(data_set);
    rt::OutputDataSetWriter* writer = target != nullptr ? target->writer() : nullptr;
    // Writer entries count from 1, so the loop includes variable_count(). Names are built from
    // pointer and length and need no terminator.
    for (int k = 1; writer != nullptr && k <= writer->variable_count(); ++k)
      names.emplace_back(writer->entry(k)->name, static_cast<size_t>(writer->entry(k)->name_length));
    return names;
  }
};

// The plain step, against which the option tests can be read: each table has its basic columns,
// and what no statement asked for stays null.
TEST_F(OutputSetupTest, LungDefinesTheSummaryAndFitTables) {
  EXPECT_EQ(run_setup("proc tolma data=lung; model time*status(1) = age sex ph_ecog / ties=efron;",
                         [&](ProcedureState* s) {
                           EXPECT_EQ(columns(s->output.model_info_table), (Names{"Description", "cValue", "nValue"}));
                           EXPECT_EQ(label(s->output.model_info_table), "Model Information");
                           // Data set, response, censoring variable and value, ties: the
                           // widest value is the data set's name.
                           EXPECT_EQ(s->output.info_value_width, 9);  // WORK.LUNG
                           EXPECT_EQ(columns(s->output.nobs_table),
                                     (Names{"NObsRead", "NObsUsed", "SumFreqsRead", "SumFreqsUsed"}));
                           EXPECT_EQ(columns(s->output.convergence_table), (Names{"Reason", "Status"}));
                           EXPECT_EQ(columns(s->output.event_summary_table),
                                     (Names{"Total", "Event", "Censored", "PctCens", "EventMissing"}));
                           EXPECT_EQ(columns(s->output.fit_statistics_table),
                                     (Names{"Criterion", "WithoutCovariates", "WithCovariates"}));
                           EXPECT_EQ(columns(s->output.global_tests_table), (Names{"Test", "ChiSq", "DF", "ProbChiSq"}));
                           EXPECT_EQ(column(s->output.global_tests_table, "Test")->shown.width, 16);
                           EXPECT_EQ(columns(s->output.parameter_estimates_table),
                                     (Names{"Parameter", "DF", "Estimate", "StdErr", "ChiSq", "ProbChiSq",
                                            "HazardRatio"}));
                           EXPECT_EQ(s->output.result_row->parameter_text, s->output.result_row->default_text);
                           EXPECT_EQ(s->output.result_row->name_width, 7);  // ph_ecog
                           EXPECT_EQ(columns(s->output.test_stmts_table),
                                     (Names{"Status", "Label", "WaldChiSq", "DF", "ProbChiSq"}));
                           // No CLASS statement and no SIMPLE option, so none of their tables or
                           // labels may exist. ClassLevelTablesFollowTheCoding and
                           // SimpleDefinesTheDescriptiveTables check the opposite case.
                           EXPECT_EQ(s->design.class_level_labels, nullptr);
                           EXPECT_EQ(s->output.class_level_tables, nullptr);
                           EXPECT_EQ(s->output.simple_statistics_table, nullptr);
                         }),
            0);
}

// Compared with the plain step, StdErrRatio comes in after StdErr and CovType after Label, while
// the two limits follow HazardRatio at the end. The order matters, since the name lists are
// compared position by position.
TEST_F(OutputSetupTest, RiskLimitsAndTheRobustCovarianceAddTheirColumns) {
  EXPECT_EQ(run_setup("proc tolma data=lung covs covm; model time*status(1) = age / risklimits alpha=0.1;",
                         [&](ProcedureState* s) {
                           EXPECT_EQ(columns(s->output.parameter_estimates_table),
                                     (Names{"Parameter", "DF", "Estimate", "StdErr", "StdErrRatio", "ChiSq",
                                            "ProbChiSq", "HazardRatio", "HRLowerCL", "HRUpperCL"}));
                           // The header carries the confidence level worked out from ALPHA=: 100 *
                           // (1 - 0.1) gives 90%.
                           EXPECT_EQ(column(s->output.parameter_estimates_table, "HRLowerCL")->shown.header,
                                     "90% Hazard Ratio Lower Confidence Limit");
                           // The Test column is 19 wide in this step, against 16 in the plain one,
                           // so its width must follow the options and cannot be a constant.
                           EXPECT_EQ(column(s->output.global_tests_table, "Test")->shown.width, 19);
                           EXPECT_EQ(columns(s->output.test_stmts_table),
                                     (Names{"Status", "Label", "CovType", "WaldChiSq", "DF", "ProbChiSq"}));
                           EXPECT_NE(s->data.risk_block_file, nullptr);
                         }),
            0);
}

// The CLASS level table has a design column per coded column of the widest
// CLASS variable; its level labels follow the parameterisation.
TEST_F(OutputSetupTest, ClassLevelTablesFollowTheCoding) {
  // celltype has four levels: adeno, large, smallcell and squamous. GLM coding takes a column for
  // each of them, the other codings one fewer. Labels that are level names need 9 characters for
  // smallcell; under ORTHPOLY the labels are made names such as OPOLY2, which need 6.
  struct Case {
    const char* options;
    Names design_columns;
    int32_t label_width;
    const char* second_label;
  } cases[] = {
      {"", {"X1", "X2", "X3"}, 9, "large"},
      {"param=glm", {"X1", "X2", "X3", "X4"}, 9, "large"},
      {"param=orthpoly", {"X1", "X2", "X3"}, 6, "OPOLY2"},
      {"param=effect", {"X1", "X2", "X3"}, 9, "large"},
  };
  for (const Case& c : cases) {
    // Names the coding in a failure message, as all cases share the same expectations.
    SCOPED_TRACE(c.options);
    // The first case leaves nothing after the slash, so it covers the default coding.
    const std::string program = std::string("proc tolma data=veteran; class celltype / ") + c.options +
                                "; model time*status(0) = celltype karno;";
    EXPECT_EQ(run_setup(program,
                           [&](ProcedureState* s) {
                             ClassLevelTableWork* work = s->output.class_level_tables;
                             // A failed ASSERT returns from the callback only: the rest of this
                             // case is skipped, and the loop still goes on to the next coding.
                             ASSERT_NE(work, nullptr);
                             Names expected{"Class", "control_var", "Value"};
                             // Three fixed columns come first, then the design columns of the
                             // case. With param=glm the list ends in X1 to X4.
                             expected.insert(expected.end(), c.design_columns.begin(), c.design_columns.end());
                             EXPECT_EQ(columns(work->info_table), expected);
                             EXPECT_EQ(column(work->info_table, "X2")->shown.header, "Design Variable 2");
                             // Element 0 belongs to the first CLASS variable, the only one in this
                             // step.
                             const ClassLevelLabels& labels = s->design.class_level_labels[0];
                             EXPECT_EQ(labels.width, c.label_width);
                             // labels[1] is the second level. Only as many characters as the
                             // expected text has are compared, 5 of 9 for large, so what fills the
                             // rest of the label's width does not matter.
                             EXPECT_EQ(std::string(labels.labels[1], std::strlen(c.second_label)), c.second_label);
                             // celltype's levels are the ClassVal column of the estimates.
                             EXPECT_EQ(column(s->output.parameter_estimates_table, "ClassVal1")->shown.width,
                                       std::max(c.label_width, 9));
                           }),
              0);
  }
  // NODUMMYPRINT replaces the design columns by one Values column that lists all levels. Its width
  // counts a blank after each level, the last included: 6 + 6 + 10 + 9 = 31.
  EXPECT_EQ(run_setup("proc tolma data=veteran; class celltype; model time*status(0) = celltype / nodummyprint;",
                         [&](ProcedureState* s) {
                           EXPECT_EQ(columns(s->output.class_level_tables->info_table),
                                     (Names{"Class", "Levels", "Values"}));
                           // "adeno large smallcell squamous "
                           EXPECT_EQ(column(s->output.class_level_tables->info_table, "Values")->shown.width, 31);
                         }),
            0);
}

// SIMPLE splits the model's variables: karno and age get the statistics table, the CLASS variable
// a frequency table.
TEST_F(OutputSetupTest, SimpleDefinesTheDescriptiveTables) {
  EXPECT_EQ(run_setup("proc tolma data=veteran simple; class celltype; model time*status(0) = celltype karno age;",
                         [&](ProcedureState* s) {
                           EXPECT_EQ(columns(s->output.simple_statistics_table),
                                     (Names{"Variable", "N", "Mean", "StdDev", "Minimum", "Maximum"}));
                           // celltype has 8 characters and would widen this column if it were
                           // counted; 5 shows that only the continuous variables are.
                           EXPECT_EQ(column(s->output.simple_statistics_table, "Variable")->shown.width, 5);  // karno
                           EXPECT_EQ(columns(s->output.class_level_tables->freq_table),
                                     (Names{"Class", "control_var", "Value", "Freq"}));
                         }),
            0);
}

// Under NOPRINT only the data objects of the post-fit analyses are defined
// (ZPH is asked for only for its OUT= data set there); the rows that
// fillers write exist all the same.
TEST_F(OutputSetupTest, NoprintDefinesNoTables) {
  EXPECT_EQ(run_setup("proc tolma data=lung noprint zph(out=residuals); model time*status(1) = age sex;",
                         [&](ProcedureState* s) {
                           EXPECT_EQ(s->output.model_info_table, nullptr);
                           EXPECT_EQ(s->output.parameter_estimates_table, nullptr);
                           // These rows must exist even though the tables they belong to are null,
                           // because code that fills them does not depend on the printing.
                           EXPECT_NE(s->output.result_row, nullptr);
                           EXPECT_NE(s->output.fit_statistics_row, nullptr);
                           // Stops the callback before the request is dereferenced below.
                           ASSERT_NE(s->settings.zph_request, nullptr);
                           EXPECT_EQ(columns(s->settings.zph_request->test_table),
                                     (Names{"Transform", "Predictor", "Correlation", "ChiSquare", "pValue", "tValue",
                                            "Probt"}));
                           EXPECT_NE(s->data.risk_block_file, nullptr);
                         }),
            0);
}

// Explained variation needs one record per subject; with it the step
// makes the censoring-weight tables (not built yet: the step ends there).
TEST_F(OutputSetupTest, ExplainedVariationNeedsOneRecordPerSubject) {
  // With the (age, time) response the request is dropped with message 813, but the step still
  // returns 0. The same option with a single time keeps its request.
  EXPECT_EQ(run_setup("proc tolma data=lung ev; model (age, time)*status(1) = sex;",
                      [&](ProcedureState* s) { EXPECT_EQ(s->settings.ev_request, nullptr); }),
            0);
  EXPECT_TRUE(has_message(kCatalogueProcedure, 813));
  EXPECT_EQ(run_setup("proc tolma data=lung ev; model time*status(1) = age;",
                      [&](ProcedureState* s) { EXPECT_NE(s->settings.ev_request, nullptr); }),
            0);
}

// FAST on a start and stop response pairs the records and gives message 862. With TIES=DISCRETE
// the pairing is off, and the count of 862 must still be 1 after the second step.
TEST_F(OutputSetupTest, PairedRecordsOnlyForBreslowAndEfron) {
  EXPECT_EQ(run_setup("proc tolma data=lung fast; model (age, time)*status(1) = sex;",
                         [&](ProcedureState* s) { EXPECT_EQ(s->data.paired_records, 1); }),
            0);
  EXPECT_TRUE(has_message(kCatalogueProcedure, 862));
  EXPECT_EQ(run_setup("proc tolma data=lung fast; model (age, time)*status(1) = sex / ties=discrete;",
                         [&](ProcedureState* s) { EXPECT_EQ(s->data.paired_records, 0); }),
            0);
  EXPECT_EQ(messages(kCatalogueProcedure, 862).size(), 1u);
}

// The likelihood-ratio test of a contrast under FIRTH: a note, and the
// optimizer bridge is loaded for the restricted refits of the others.
TEST_F(OutputSetupTest, FirthDropsTheLikelihoodRatioTestsOfContrasts) {
  EXPECT_EQ(run_setup("proc tolma data=lung; model time*status(1) = age / firth; contrast 'c' age 1 / test(lr wald);",
                      [&](ProcedureState* s) {
                        // The bridge has to be there even though the likelihood-ratio test is
                        // dropped; the assertion protects the checks that follow it.
                        ASSERT_NE(s->fit.optimizer, nullptr);
                        EXPECT_EQ(s->fit.optimizer_live, -1);
                        EXPECT_NE(s->fit.loglik_subset, nullptr);
                      }),
            0);
  EXPECT_EQ(messages(kCatalogueProcedure, 880).size(), 1u);
  // The same contrast without LR: the count of 880 stays at 1, so the note comes from the LR
  // request and not from FIRTH with a contrast as such.
  EXPECT_EQ(setup("proc tolma data=lung; model time*status(1) = age / firth; contrast 'c' age 1 / test(wald);"), 0);
  EXPECT_EQ(messages(kCatalogueProcedure, 880).size(), 1u);
}

// HAZARDRATIO statements are resolved against the model's variables.
TEST_F(OutputSetupTest, HazardRatioVariablesAreResolved) {
  EXPECT_EQ(run_setup("proc tolma data=veteran; class celltype; model time*status(0) = karno celltype;"
                         "hazardratio karno; hazardratio celltype / units=2;",
                         [&](ProcedureState* s) {
                           // The requests form a list in statement order, reached from element 0
                           // and then through next.
                           const HazardRatioRequest* karno = s->settings.hazard_ratio_requests[0];
                           // The sign tells the kinds apart: a continuous variable has a positive
                           // reference and a CLASS variable a negative one. celltype is second in
                           // the model but gets -1, so the number is not its place among the
                           // effects.
                           EXPECT_EQ(karno->variable_reference, 1);
                           // Without UNITS= a continuous variable gets a single unit of 1.0.
                           ASSERT_EQ(karno->units_count, 1);
                           EXPECT_EQ(karno->units[0], 1.0);
                           const HazardRatioRequest* celltype = karno->next;
                           EXPECT_EQ(celltype->variable_reference, -1);
                           // UNITS=2 on a CLASS variable is ignored: the count is 0 and the step
                           // goes on, with message 602 checked below.
                           EXPECT_EQ(celltype->units_count, 0);
                         }),
            0);
  EXPECT_TRUE(has_message(kCatalogueProcedure, 602));

  // Statements that must end the step, each with its own message. trt is in the data set but not
  // in this model. A quoted value, ALL and REF do not suit the continuous karno, and a bare number
  // does not suit celltype. Since messages add up over the loop, the numbers have to differ for
  // each check to prove anything.
  struct Refusal {
    const char* statement;
    int32_t message;
  } refusals[] = {
      {"hazardratio trt;", 600},
      {"hazardratio karno / at(karno='a');", 597},
      {"hazardratio karno / at(karno=all);", 598},
      {"hazardratio karno / at(karno=ref);", 599},
      {"hazardratio karno / at(celltype=1);", 596},
      {"hazardratio karno / at(trt=1);", 513},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.statement);
    // Each statement runs in a step of its own, as the first refusal ends the step with
    // kCodeStatementError.
    EXPECT_EQ(setup(std::string("proc tolma data=veteran; class celltype; model time*status(0) = karno celltype;") +
                  r.statement),
              kCodeStatementError);
    EXPECT_TRUE(has_message(kCatalogueProcedure, r.message));
  }

  // AT on the hazard-ratio variable itself, which no effect uses beyond its
  // main effect: a note, with the statement's label when it has one.
  EXPECT_EQ(setup("proc tolma data=veteran; model time*status(0) = karno; hazardratio karno / at(karno=50);"
                "hazardratio 'Karnofsky' karno / at(karno=60);"),
            0);
  // The two statements differ in having a label, and each form has its own message number, so each
  // number turns up exactly once.
  EXPECT_EQ(messages(kCatalogueProcedure, 860).size(), 1u);
  EXPECT_EQ(messages(kCatalogueProcedure, 722).size(), 1u);
  // With karno*karno in the model the hazard ratio of karno depends on its value, so AT has a use
  // and no further note is given.
  EXPECT_EQ(setup("proc tolma data=veteran; model time*status(0) = karno karno*karno;"
                "hazardratio karno / at(karno=50);"),
            0);
  EXPECT_EQ(messages(kCatalogueProcedure, 860).size(), 1u);
}

// Under NOFIT the step still succeeds. Each dropped statement gets its own note 715, and the
// bridge is not loaded for them.
TEST_F(OutputSetupTest, PostFittingStatementsWithoutAFitAreNamedAndDropped) {
  EXPECT_EQ(run_setup("proc tolma data=veteran; class celltype; model time*status(0) = celltype / nofit;"
                         "lsmestimate celltype 1 -1; store fit1; itemstore fit2;",
                         [&](ProcedureState* s) { EXPECT_EQ(s->inference.postfit_bridge, nullptr); }),
            0);
  const auto notes = messages(kCatalogueProcedure, 715);
  // The notes are indexed below, so a wrong count must stop the test first. They come in statement
  // order, and ITEMSTORE is reported as STORE, which is why that name appears twice.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(std::get<std::string>(notes[0].arguments[0]), "LSESTIMATE");
  EXPECT_EQ(std::get<std::string>(notes[1].arguments[0]), "STORE");
  EXPECT_EQ(std::get<std::string>(notes[2].arguments[0]), "STORE");
  // With a fit, the bridge is loaded and given the procedure's view of the
  // design.
  EXPECT_EQ(run_setup("proc tolma data=veteran; class celltype; model time*status(0) = celltype; store fit1;",
                      [&](ProcedureState* s) {
                        ASSERT_NE(s->inference.postfit_bridge, nullptr);
                        // The pointers are checked from the outside in, because each one is
                        // followed to reach the next.
                        ASSERT_NE(s->inference.postfit_bridge->item_store, nullptr);
                        EXPECT_NE(s->inference.postfit_bridge->item_store->model_access, nullptr);
                      }),
            0);
}

// A post-fitting bridge that cannot be loaded never lets the step end as a
// success without the statements' work: the step ends with 1012 and a
// message naming the bridge.
TEST_F(OutputSetupTest, APostFittingBridgeThatCannotBeLoadedEndsTheStepWith1012) {
  // Replaces the host's module loader by one that reports the module as not present. The lambda
  // captures nothing, so it can serve as the plain function that the table holds.
  host_.tables().install<host_service::host_load_module>(
      [](void**, const char*, int32_t, int32_t, int32_t, int32_t) -> HostStatus { return rt::kStatusModuleNotPresent; });
  EXPECT_EQ(setup("proc tolma data=veteran; class celltype; model time*status(0) = celltype; store fit1;"),
            kCodeSetupFailure);
  // One message only, and its first argument is the name of the bridge.
  const auto missing = messages(kCatalogueProcedure, kMessageBridgeMissing);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(std::get<std::string>(missing[0].arguments[0]), kPostfitBridgeName);
}

// VAR= may name continuous variables only: karno is accepted, while celltype, a CLASS variable,
// ends the step with message 364.
TEST_F(OutputSetupTest, AssessChecksItsEffects) {
  EXPECT_EQ(run_setup("proc tolma data=veteran; class celltype; model time*status(0) = celltype karno;"
                         "assess var=(karno);",
                         [&](ProcedureState* s) {
                           // The flags run parallel to the model's effects: celltype is at 0 and
                           // karno at 1.
                           EXPECT_EQ(s->settings.assess_request->var_selected[0], 0);
                           EXPECT_EQ(s->settings.assess_request->var_selected[1], 1);
                         }),
            0);
  // Only a note: the step above has returned 0 with its request in place.
  EXPECT_TRUE(has_message(kCatalogueProcedure, 879));  // this host has no graphics
  EXPECT_EQ(setup("proc tolma data=veteran; class celltype; model time*status(0) = celltype karno;"
                "assess var=(celltype);"),
            kCodeStatementError);
  EXPECT_TRUE(has_message(kCatalogueProcedure, 364));
}

// The order of the variables is part of what users see. In OUTEST= the identifying variables come
// first, then one variable per parameter, then _LNLIKE_. In OUTSCORES= the BY variable comes
// first, then Seq, then SR1 for the single parameter.
TEST_F(OutputSetupTest, OutputDataSetsAreDefinedInOrder) {
  void* outest = nullptr;
  EXPECT_EQ(run_setup("proc tolma data=lung outest=est covout; model time*status(1) = age ph_ecog;",
                         [&](ProcedureState* s) {
                           outest = s->output.outest_data;
                           EXPECT_EQ(variables(outest), (Names{"_TIES_", "_TYPE_", "_STATUS_", "_NAME_", "age",
                                                               "ph_ecog", "_LNLIKE_"}));
                           // _NAME_ holds the longest parameter name with COVOUT.
                           EXPECT_EQ(host_.data_sets().output(outest)->writer()->entry(4)->length, 7);
                           EXPECT_EQ(host_.data_sets().output(outest)->attributes.type, "EST");
                         }),
            0);
  EXPECT_EQ(run_setup("proc tolma data=trial_by_center outscores=scores covs; by center;"
                         "model days*event(0) = dose;",
                         [&](ProcedureState* s) {
                           ASSERT_NE(s->output.covs_value_block, nullptr);
                           EXPECT_EQ(variables(s->output.covs_value_block->data_set), (Names{"center", "Seq", "SR1"}));
                         }),
            0);
}

}  // namespace

namespace {

// The OUTPUT statement's data set, from its statistic requests: the input's
// variables, then each statistic's variables with their labels.
TEST_F(OutputSetupTest, OutputStatisticsBecomeVariables) {
  // The data set goes to the library named own, which the fixture adds on a folder of its own, so
  // the bundled data stay untouched.
  std::string error;
  DataSetHandle* out = host_.data_sets().open_output("own.stats", &error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_EQ(run_setup("proc tolma data=veteran; model time*status(0) = karno age prior;",
                      [&](ProcedureState* s) {
                        StatisticVariableName names[] = {{0, 2, "xb"}, {0, 2, "r1"}, {0, 2, "r2"}, {0, 2, "r3"}};
                        // XBETA carries a count of 0 and still yields its one variable. The
                        // Schoenfeld residuals need a name per covariate, three in this model,
                        // taken from names[1] onwards.
                        StatisticRequest requests[] = {{kStatXbeta, 0, &names[0]}, {kStatSchoenfeld, 3, &names[1]}};
                        // The requests are put on the state after the set-up has already run, so
                        // define_output_data_set has to be called by hand.
                        s->output.output_data = out;
                        s->settings.output_statistics = requests;
                        s->settings.output_statistic_count = 2;
                        ASSERT_EQ(define_output_data_set(s), 0);
                        EXPECT_EQ(variables(out), (Names{"trt", "celltype", "time", "status", "karno", "diagtime",
                                                         "age", "prior", "xb", "r1", "r2", "r3"}));
                        // The input has 8 variables and xb is the 9th, so r1 to r3 are entries 10
                        // to 12. Entry 11 is r2, the residual of the second covariate, and its
                        // label must therefore name age.
                        const VariableEntry* r2 = host_.data_sets().output(out)->writer()->entry(11);
                        EXPECT_EQ(std::string(r2->label, static_cast<size_t>(r2->label_length)),
                                  "Schoenfeld Residual for age");
                      }),
            0);
}

// The tables of the survival plots: the reference covariate values and the
// plotted curves, with the limits asked for.
TEST_F(OutputSetupTest, PlotTablesOfTheBaselineCurves) {
  // Shows that the strata variable trt appears in both tables, after the stratum number, and that
  // the covariates appear only in the reference table.
  EXPECT_EQ(run_setup("proc tolma data=veteran; class celltype; strata trt; model time*status(0) = celltype karno;",
                      [&](ProcedureState* s) {
                        // What the binding makes when the PROC statement asks for plots.
                        s->settings.plot_request = kPlotSurvival | kPlotPointwiseLimits;
                        s->output.statistic_row = make_step_array<double>(&s->ledger, 25);
                        // The strata width is divided by the 8 bytes of a double to get the number
                        // of elements: a width of 16 gives 2.
                        s->data.strata_value_area = make_step_array<double>(&s->ledger, s->settings.strata_raw_width / 8.0);
                        s->output.baseline_reference_row = make_step_array<ReferenceCell>(&s->ledger, reference_row_cells(&s->settings, &s->design));
                        // Both definitions are called directly, after the plot request and the
                        // rows are in place on the state.
                        define_reference_set_table(&s->ledger, &s->settings, &s->design, &s->data, &s->output);
                        define_baseplot_phantom_table(&s->ledger, &s->settings, &s->design, &s->data, &s->inference, &s->output);
                        EXPECT_EQ(columns(s->output.reference_set_table), (Names{"Stratum", "trt", "celltype", "karno"}));
                        // The limits columns are there because kPlotPointwiseLimits was set above.
                        EXPECT_EQ(columns(s->output.baseline_plot_data),
                                  (Names{"_Stratum_", "trt", "Time", "Survival", "LowerSurvival", "UpperSurvival"}));
                      }),
            0);
}

}  // namespace

namespace {

// Takes the place of the host's open call: it fails at once and leaves the handle as it was.
HostStatus utility_open_refused(UtilityHandle*, const UtilityFileDescriptor*) { return rt::kStatusFileSystemFailure; }

// Takes the place of the host's creation call. It sets the last error before it returns, as the
// status alone does not say that memory ran out, and it gives back no data set.
HostStatus creation_refused(const void*, int32_t, int32_t, OutputDataSet**) {
  rt::set_last_error(rt::kErrorOutOfMemory);
  return rt::kStatusFileSystemFailure;
}

// What the host cannot give ends the step with a message instead of
// leaving a later pass a file or a data set that is not there.
TEST_F(OutputSetupTest, RefusedFilesAndDataSetsEndTheStep) {
  // The real entry is fetched before it is replaced, so that it can be put back: the second step
  // must get its utility files to reach the creation of its data set.
  auto* real_open = host_.tables().installed<host_service::host_utility_open>();
  host_.tables().install<host_service::host_utility_open>(&utility_open_refused);
  EXPECT_EQ(setup("proc tolma data=lung; model time*status(1) = age;"), kCodeFileFailure);
  EXPECT_TRUE(has_message(kCatalogueProcedure, 104));
  host_.tables().install<host_service::host_utility_open>(real_open);

  host_.tables().install<host_service::host_create_output_data_set>(&creation_refused);
  // Files open again and only the data set is refused, so the step ends with a different code from
  // the one above.
  EXPECT_EQ(setup("proc tolma data=lung outest=est; model time*status(1) = age;"), kCodeStepMemory);
  const auto refused = messages(kCatalogueProcedure, kMessageOutputDataSetNotCreated);
  ASSERT_EQ(refused.size(), 1u);
  // The message names the option that asked for the data set.
  EXPECT_EQ(std::get<std::string>(refused[0].arguments[0]), "OUTEST=");
}

}  // namespace
