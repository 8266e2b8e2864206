// The PROC, STRATA, FREQ, WEIGHT and ASSESS statements and the EV and ZPH
// options, parsed by the host and handed through the statement walk: each
// option reaches its field, each conflict and default rule writes its
// message, and each refusal ends the step with its code.
#include <cstring>

#include "frontend/ground/messages.h"
#include "frontend/ground/statement_requests.h"
#include "tests/frontend/step_test_host.h"

namespace {

// Runs short step texts through the host's parser and the statement walk, then reads the option
// fields of the resulting state or the messages the host collected. The fixture's run glues PROC
// options, this MODEL statement and further statements into one text on the trial data set, and
// hands the state to a lambda that holds the expectations. Tests that need another data set build
// their own text around the same MODEL statement. The string keeps its leading space and closing
// semicolon because it is joined directly between the other pieces.
constexpr char kModel[] = " model time*status(0) = age;";

class StatementOptionsTest : public StepTestHost {
 protected:
  // The variable numbers expected further down follow the order of this data set: age is 3, sex is
  // 4, w is 5 and grp is 6.
  StatementOptionsTest() { add_data_set("trial", trial_variables()); }

  // Runs "tolma data=trial <options>; <statements>" and hands the state to
  // `inspect`; expects the step to end with `code`.
  void run(const std::string& options, const std::string& statements, int32_t code,
           const std::function<void(ProcedureState&)>& inspect = {}) {
    // Expectations inside a lambda that is never called cannot fail, so the call itself is
    // recorded and checked after the step.
    bool inspected = false;
    // With options "covs" and statements " id age;" the text is "tolma data=trial covs; model
    // time*status(0) = age; id age;". Extra statements therefore follow MODEL, and each must bring
    // its own leading space and semicolon.
    const int32_t result = run_statements("tolma data=trial " + options + ";" + kModel + statements, [&](ProcedureState& s) {
      inspected = true;
      if (inspect) inspect(s);
    });
    EXPECT_EQ(result, code) << options << " | " << statements;
    // A step expected to end with a code below 1000 must have reached the inspection. Calls
    // without an inspection, such as the refusals, check the code alone.
    if (inspect && code < 1000) {
      EXPECT_TRUE(inspected);
    }
  }
};

// Pins the values that stand when no option is given, which the option cases below are measured
// against: an event summary mode of 2, for example, becomes 1 with BRIEF and 0 with NOSUMMARY.
TEST_F(StatementOptionsTest, ProcWithOnlyDataTakesTheDefaults) {
  run("", "", 0, [](ProcedureState& s) {
    EXPECT_NE(s.settings.input_data, nullptr);
    EXPECT_DOUBLE_EQ(s.settings.alpha, 0.05);
    EXPECT_DOUBLE_EQ(s.settings.baseline_alpha, 0.05);
    EXPECT_EQ(s.settings.cov_kind, kCovarianceModel);
    EXPECT_EQ(s.settings.plot_request, 0);
    EXPECT_EQ(s.settings.baseline_replications, 100);
    EXPECT_EQ(s.settings.strata_fixed_width, 232);
    EXPECT_EQ(s.settings.paged_size_class, 1);
    EXPECT_EQ(s.settings.event_summary_mode, 2);
    EXPECT_EQ(s.settings.ev_request, nullptr);
    EXPECT_EQ(s.settings.zph_request, nullptr);
    EXPECT_EQ(s.settings.assess_request, nullptr);
    EXPECT_EQ(s.settings.strata_var_count, 0);
    EXPECT_NE(s.ledger.step_pool, nullptr);
    EXPECT_NE(s.output.output_manager, nullptr);
  });
}

// One row pairs PROC option text with the expectations on the state it leaves; the check takes the
// state as const, so a row can only read it.
struct ProcCase {
  const char* options;
  std::function<void(const ProcedureState&)> check;
};

// Each row runs a step of its own. The covariance rows show how the kinds combine: COVS with COVM
// gives 3, and AGGREGATE raises that by 4 to 7, while COVM alone leaves the model-based default. A
// plot request without OVERLAY carries the no-overlay bit, and OVERLAY without a value has a bit
// of its own. The MCF row needs COVS(AGGREGATE), since the same plot without it is refused further
// down.
TEST_F(StatementOptionsTest, ProcOptionsReachTheirFields) {
  const ProcCase cases[] = {
      {"alpha=0.1", [](const ProcedureState& s) { EXPECT_DOUBLE_EQ(s.settings.alpha, 0.1); EXPECT_DOUBLE_EQ(s.settings.baseline_alpha, 0.1); }},
      {"noprint simple atrisk", [](const ProcedureState& s) { EXPECT_EQ(s.settings.noprint + s.settings.simple + s.settings.atrisk, 3); }},
      {"covs", [](const ProcedureState& s) { EXPECT_EQ(s.settings.cov_kind, kCovarianceRobust); }},
      {"covs covm", [](const ProcedureState& s) { EXPECT_EQ(s.settings.cov_kind, 3); }},
      {"covs(aggregate) covm", [](const ProcedureState& s) { EXPECT_EQ(s.settings.cov_kind, 7); }},
      {"covm", [](const ProcedureState& s) { EXPECT_EQ(s.settings.cov_kind, kCovarianceModel); }},
      // DEBUG asks for a trace and never switches the robust covariance on.
      {"debug", [](const ProcedureState& s) { EXPECT_EQ(s.settings.cov_kind, kCovarianceModel); }},
      {"outest=est covout", [](const ProcedureState& s) { EXPECT_NE(s.output.outest_data, nullptr); EXPECT_EQ(s.settings.covout, 1); }},
      {"inest=trial", [](const ProcedureState& s) { ASSERT_NE(s.settings.inest_record, nullptr); EXPECT_EQ(s.settings.inest_record->data_set, s.settings.input_data); }},
      {"xcbminopt xcbbcount=3 fast multipass", [](const ProcedureState& s) {
         EXPECT_EQ(s.settings.paged_default_sizes, 1);
         EXPECT_EQ(s.settings.paged_size_class, 3);
         EXPECT_EQ(s.settings.paired_record_option, 1);
         EXPECT_EQ(s.settings.risk_set_flag, 1);
       }},
      {"nosummary", [](const ProcedureState& s) { EXPECT_EQ(s.settings.event_summary_mode, 0); }},
      {"brief", [](const ProcedureState& s) { EXPECT_EQ(s.settings.event_summary_mode, 1); }},
      {"ev", [](const ProcedureState& s) { EXPECT_NE(s.settings.ev_request, nullptr); }},
      {"zph", [](const ProcedureState& s) {
         // Asserted rather than expected, because the next lines read through the pointer. A bare
         // ZPH must fill in the rank transform and the spline fit by itself.
         ASSERT_NE(s.settings.zph_request, nullptr);
         EXPECT_EQ(s.settings.zph_request->transform, kZphRank);
         EXPECT_EQ(s.settings.zph_request->fit, kZphSpline);
         EXPECT_EQ(s.settings.zph_request->output_data, nullptr);
       }},
      {"zph(transform=km fit=loess global notest)", [](const ProcedureState& s) {
         ASSERT_NE(s.settings.zph_request, nullptr);
         EXPECT_EQ(s.settings.zph_request->transform, kZphKaplanMeier);
         EXPECT_EQ(s.settings.zph_request->fit, kZphLoess);
         EXPECT_EQ(s.settings.zph_request->global, 1);
         EXPECT_EQ(s.settings.zph_request->no_test, 1);
         EXPECT_EQ(s.settings.zph_request->no_plot, 0);
       }},
      {"zph(noplot fit=none)", [](const ProcedureState& s) { EXPECT_EQ(s.settings.zph_request->fit, 0); }},
      {"plots=survival", [](const ProcedureState& s) {
         EXPECT_EQ(s.settings.graphics_state, 1);
         EXPECT_EQ(s.settings.plot_request, kPlotNoOverlay | kPlotSurvival);
       }},
      {"plots(cl)=survival", [](const ProcedureState& s) {
         EXPECT_EQ(s.settings.plot_request, 0x842);
         EXPECT_EQ(s.settings.baseline_cltype, 1);
       }},
      {"plots(overlay=bystratum timerange=(1, 9))=(survival cumhaz)", [](const ProcedureState& s) {
         EXPECT_EQ(s.settings.plot_request, kPlotOverlayByStratum | kPlotSurvival | kPlotCumulativeHazard);
         EXPECT_DOUBLE_EQ(s.settings.plot_time_low, 1);
         EXPECT_DOUBLE_EQ(s.settings.plot_time_high, 9);
       }},
      {"plots(overlay)=cumhaz", [](const ProcedureState& s) {
         EXPECT_EQ(s.settings.plot_request, kPlotOverlayWithoutValue | kPlotCumulativeHazard);
       }},
      {"covs(aggregate) plots=mcf", [](const ProcedureState& s) {
         EXPECT_EQ(s.settings.plot_request, kPlotNoOverlay | kPlotMeanFunction);
       }},
      {"plots=none", [](const ProcedureState& s) { EXPECT_EQ(s.settings.plot_request, kPlotNone); EXPECT_EQ(s.settings.graphics_state, 0); }},
  };
  for (const ProcCase& c : cases) {
    SCOPED_TRACE(c.options);
    // The code 0 is part of each row's claim: these options must be accepted without even a
    // warning.
    run(c.options, "", 0, [&](ProcedureState& s) { c.check(s); });
  }
  // One row gives COVOUT together with OUTEST, so the note about a missing OUTEST must not have
  // been written.
  EXPECT_FALSE(has_message(kCatalogueProcedure, kMessageCovoutWithoutOutest));
}

// The lists keep the order in which they are written: BY sex grp gives 4, then 6. BY entries are
// plain variable numbers, whereas an ID entry is a record that holds its number.
TEST_F(StatementOptionsTest, ByAndIdListsReachTheirFields) {
  run("", " by sex grp; id age;", 0, [](ProcedureState& s) {
    ASSERT_EQ(s.settings.by_var_count, 2);
    EXPECT_EQ(s.settings.by_vars[0], 4);
    EXPECT_EQ(s.settings.by_vars[1], 6);
    ASSERT_EQ(s.settings.id_var_count, 1);
    EXPECT_EQ(s.settings.id_vars[0].number, 3);
  });
}

// These conflicts drop a request or write a note, yet the step still ends with 0.
TEST_F(StatementOptionsTest, NotesLeaveTheStepRunning) {
  run("covout", "", 0);
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageCovoutWithoutOutest));
  // This stays off for the rest of the test, so the NOPRINT run below also shows that its message
  // does not depend on graphics being available.
  graphics_on = false;
  run("plots=survival", "", 0, [](ProcedureState& s) {
    // The state -1 tells graphics that were asked for but unavailable from 0, which PLOTS=NONE
    // leaves.
    EXPECT_EQ(s.settings.graphics_state, -1);
    EXPECT_EQ(s.settings.plot_request, 0);
  });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageGraphicsDisabled));
  run("noprint plots=survival", "", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.plot_request, 0); });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessagePlotsWithNoprint));
}

TEST_F(StatementOptionsTest, ZphDataSetIsRegisteredWithTheOutputManager) {
  run("zph(out=residuals)", "", 0, [](ProcedureState& s) { EXPECT_NE(s.settings.zph_request->output_data, nullptr); });
  // The exact count catches a second registration as well as a missing one, and guards the index
  // on the next line.
  ASSERT_EQ(registered_objects.size(), 1u);
  EXPECT_EQ(registered_objects[0], "Scaled Schoenfeld Residuals");
}

// Runs the full procedure instead of the statement walk alone, because the point is that the
// warning code survives to the step's own result.
TEST_F(StatementOptionsTest, AWarningOfTheStatementsReachesTheEndOfTheStep) {
  std::vector<FakeVariable> variables = trial_variables();
  // This name in the input is what draws the reserved-variable message once OUTEST is requested.
  variables.push_back({"_TYPE_", false, 8});
  add_data_set("typed", variables);
  EXPECT_EQ(run_procedure("tolma data=typed outest=est;" + std::string(kModel)), kCodeWarning);
  const auto notes = messages(kCatalogueProcedure, kMessageReservedVariable);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(std::get<std::string>(notes[0].arguments[0]), "_TYPE_");
  EXPECT_EQ(std::get<std::string>(notes[0].arguments[1]), "typed");
}

// The message identifies the rule that refused the step, and the code tells how the step ended;
// several rows share a code, so both are needed.
struct RefusalCase {
  const char* options;
  const char* statements;
  int32_t message;
  int32_t code;
};

// The rows cover limits that need BAYES, plots that need another option, an inverted time range (5
// before 2), a seed of 3000000000, which is above the 32-bit signed maximum of 2147483647, and an
// empty cut-point list.
TEST_F(StatementOptionsTest, RefusalsEndTheStepWithTheirCode) {
  const RefusalCase cases[] = {
      {"plots(cl=hpd)=survival", "", kMessagePlotLimitsNeedBayes, kCodeStatementError},
      {"plots(cl=eqtail)=survival", "", kMessagePlotLimitsNeedBayes, kCodeStatementError},
      {"plots=cif", "", kMessageCifPlotNeedsEventcode, kCodeStatementError},
      {"plots=mcf", "", kMessageMcfNeedsAggregate, kCodeStatementError},
      {"covs(aggregate) plots=(mcf survival)", "", kMessageMcfWithSurvival, kCodeStatementError},
      {"plots(timerange=(5, 2))=survival", "", kMessagePlotTimeRangeEmpty, kCodeStatementError},
      {"", " assess / npaths=5;", kMessageAssessNeedsKind, kCodeUnsupported},
      {"", " assess ph / seed=3000000000;", kMessageSeedTooLarge, kCodeStatementError},
      {"", " strata age() sex;", kMessageStrataNoCutPoints, kCodeSetupFailure},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(c.options) + c.statements);
    // The first two rows expect the same message, so without this clearing the second could pass
    // on the message of the first.
    host_.messages().clear();
    run(c.options, c.statements, c.code);
    EXPECT_TRUE(has_message(kCatalogueProcedure, c.message));
  }
}

// The keys of all strata variables come first and the raw values after them, so raw offsets start
// at the total key width. For sex alone the key takes bytes 0 to 7 and the raw value starts at 8.
TEST_F(StatementOptionsTest, StrataVariablesLayOutTheirKeysAndRawValues) {
  run("", " strata sex;", 0, [](ProcedureState& s) {
    ASSERT_EQ(s.settings.strata_var_count, 1);
    const StrataVariable& v = s.settings.strata_vars[0];
    EXPECT_EQ(v.key_kind, kStrataKeyNumeric);
    EXPECT_EQ(v.key_width, 8);
    EXPECT_EQ(v.key_offset, 0);
    EXPECT_EQ(v.raw_offset, 8);
    EXPECT_EQ(s.settings.strata_key_width, 8);
    EXPECT_EQ(s.settings.strata_raw_width, 8);
    EXPECT_EQ(s.settings.strata_missing, 0);
  });
  // Cut points are sorted and kept when repeated; a formatted variable of
  // width 10 takes 16 key bytes; a character variable of length 4 a raw
  // width of 4.
  run("", " strata age(70 50 60 60) edu grp / missing;", 0, [](ProcedureState& s) {
    ASSERT_EQ(s.settings.strata_var_count, 3);
    const StrataVariable* v = s.settings.strata_vars;
    EXPECT_EQ(v[0].key_kind, kStrataKeyInterval);
    ASSERT_EQ(v[0].cut_point_count, 4);
    // Both 60s survive, so code that walks the cut points must cope with an interval of zero
    // width.
    EXPECT_EQ(std::vector<double>(v[0].cut_points, v[0].cut_points + 4), (std::vector<double>{50, 60, 60, 70}));
    EXPECT_EQ(v[1].key_kind, kStrataKeyFormatted);
    EXPECT_EQ(v[1].key_width, 16);
    EXPECT_EQ(v[1].key_offset, 8);
    EXPECT_EQ(v[2].key_kind, kStrataKeyFormatted);
    EXPECT_EQ(v[2].raw_width, 4);
    // Key widths of 8, 16 and 8 add up to 32, which is where the first raw value starts. The raw
    // values of 8, 8 and 4 bytes then lie at 32, 40 and 48.
    EXPECT_EQ(s.settings.strata_key_width, 8 + 16 + 8);
    EXPECT_EQ(v[0].raw_offset, 32);
    EXPECT_EQ(v[2].raw_offset, 48);
    EXPECT_EQ(s.settings.strata_raw_width, 24);  // 8 + 8 + 4, rounded up to 8
    EXPECT_EQ(s.settings.interval_var_count, 1);
    // This is the position within the strata list, counted from 0, not the data set's variable
    // number, which is 3 for age.
    EXPECT_EQ(s.settings.interval_vars[0], 0);
    EXPECT_EQ(s.settings.strata_missing, 1);
  });
}

// Cut-point counts, widths and offsets beyond the 16-bit range are kept
// whole: 32,768 and 65,537 cut points, two character variables of 20,000
// bytes.
TEST_F(StatementOptionsTest, StrataSizesBeyondSixteenBitsAreKeptWhole) {
  // 32768 is one more than a signed 16-bit count can hold, and 65537 would wrap to 1 in sixteen
  // bits. The list 1 to n makes the last cut point equal to the count, so a single comparison
  // shows that the tail was stored.
  for (const int32_t cuts : {32768, 65537}) {
    run("", " strata age(1 to " + std::to_string(cuts) + ");", 0, [&](ProcedureState& s) {
      // A failed assertion leaves only this lambda, which is enough to keep the next line from
      // indexing past a short array.
      ASSERT_EQ(s.settings.strata_vars[0].cut_point_count, cuts);
      EXPECT_EQ(s.settings.strata_vars[0].cut_points[cuts - 1], cuts);
    });
  }
  // The first three variables are there because the shared MODEL statement names them.
  add_data_set("wide", {{"time"}, {"status"}, {"age"}, {"a", false, 20000, 20000}, {"b", false, 20000, 20000}});
  const int32_t code = run_statements("tolma data=wide;" + std::string(kModel) + " strata a b;", [](ProcedureState& s) {
    const StrataVariable* v = s.settings.strata_vars;
    EXPECT_EQ(v[1].key_offset, 20000);
    EXPECT_EQ(s.settings.strata_key_width, 40000);
    // 20,000 is a multiple of 8, so no rounding comes in: two keys end at 40000, and the second
    // raw value starts at 60000. Read as a signed 16-bit number, 40000 would become -25536.
    EXPECT_EQ(v[0].raw_offset, 40000);
    EXPECT_EQ(v[1].raw_offset, 60000);
    EXPECT_EQ(s.settings.strata_raw_width, 40000);
  });
  EXPECT_EQ(code, 0);
}

// A ZPH request with the rank transform is dropped beside WEIGHT or FREQ with NOTRUNCATE, while
// plain FREQ leaves it alone.
TEST_F(StatementOptionsTest, FreqAndWeightSetTheirVariablesAndDropARankZph) {
  run("zph(transform=km)", " freq w / notruncate; weight age / normalize;", 0, [](ProcedureState& s) {
    EXPECT_EQ(s.settings.has_freq, 1);
    EXPECT_EQ(s.settings.freq_var_number, 5);
    ASSERT_NE(s.settings.freq_var, nullptr);
    ASSERT_NE(s.design.model.freq, nullptr);
    // The settings and the model design must point at the same variable object, not at two that
    // merely agree.
    EXPECT_EQ(s.design.model.freq->variable, s.settings.freq_var);
    EXPECT_EQ(s.settings.notruncate, 1);
    EXPECT_EQ(s.settings.has_weight, 1);
    EXPECT_EQ(s.settings.weight_var_number, 3);
    EXPECT_EQ(s.settings.weight_normalize, 1);
    EXPECT_NE(s.settings.zph_request, nullptr);  // the Kaplan-Meier transform stays
  });
  // ZPH names no transform here, so it is the rank default that gets dropped.
  run("zph", " weight w;", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.zph_request, nullptr); });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageZphRankWithWeight));
  run("zph", " freq w / notruncate;", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.zph_request, nullptr); });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageZphRankWithNotruncate));
  run("zph", " freq w;", 0, [](ProcedureState& s) { EXPECT_NE(s.settings.zph_request, nullptr); });
}

// RESAMPLE has two defaults: 1000 when the keyword stands without a number, and 0 when it is
// absent.
TEST_F(StatementOptionsTest, AssessRequestsTakeTheirDefaults) {
  run("", " assess ph / resample;", 0, [](ProcedureState& s) {
    ASSERT_NE(s.settings.assess_request, nullptr);
    EXPECT_EQ(s.settings.assess_request->kinds, kAssessProportionalHazards);
    EXPECT_EQ(s.settings.assess_request->resample, 1000);
    EXPECT_EQ(s.settings.assess_request->npaths, 20);
    EXPECT_EQ(s.settings.assess_request->seed, 0);
    EXPECT_NE(s.settings.assess_request->path_buffer, nullptr);
  });
  run("", " assess var=(age) ph / npaths=50 resample=200 seed=7 crpanel printphantom;", 0, [](ProcedureState& s) {
    ASSERT_NE(s.settings.assess_request, nullptr);
    EXPECT_EQ(s.settings.assess_request->kinds, kAssessVariables | kAssessProportionalHazards);
    EXPECT_EQ(s.settings.assess_request->npaths, 50);
    EXPECT_EQ(s.settings.assess_request->resample, 200);
    EXPECT_EQ(s.settings.assess_request->seed, 7);
    EXPECT_EQ(s.settings.assess_request->panel, 1);
    EXPECT_EQ(s.settings.assess_request->print_phantom, 1);
  });
  run("", " assess var=(age);", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.assess_request->resample, 0); });
  run("noprint", " assess ph;", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.assess_request, nullptr); });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageAssessWithNoprint));
}

TEST_F(StatementOptionsTest, AssessIsDroppedWhenTheDataLayoutRulesItOut) {
  run("", " weight w; assess ph;", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.assess_request, nullptr); });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageAssessWithWeight));
  // The MODEL text has a single time variable, so this double supplies the start/stop layout by
  // writing the state directly. It remains installed for the run that follows.
  subsystem_script().model = [](ProcedureState* s, StatementNode*) {
    s->settings.ties = kTiesBreslow;
    s->fit.effects_in_model = 1;
    s->settings.time_input_kind = kTimeStartStop;
  };
  run("", " assess ph;", 0, [](ProcedureState& s) { EXPECT_EQ(s.settings.assess_request, nullptr); });
  EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageAssessWithStartStop));
}

}  // namespace
