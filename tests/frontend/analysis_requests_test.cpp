// The TEST, CONTRAST and HAZARDRATIO requests that real statements give,
// run through the host's parser and the module's statement processing:
// their fields against hand-written values, their order, their defaults and
// the parts dropped with a RANDOM statement or under EVENTCODE=.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/messages.h"
#include "host/step_records.h"
#include "parse_record.h"
#include "tests/frontend/step_test_host.h"

namespace {

// Ends its own statement, so a test that needs options on the PROC statement has to spell that
// statement out instead.
constexpr char kProc[] = "tolma data=trial;";
constexpr char kModel[] = " model time*status(0) = age sex;";

// Copies a counted array into a vector, so that one comparison covers both the length and the
// values and a failure prints them.
std::vector<int32_t> ints(const int32_t* items, int32_t count) { return {items, items + count}; }
std::vector<double> doubles(const double* items, int32_t count) { return {items, items + count}; }

// Runs small programs against one registered data set and reads back the requests left in the
// procedure's state. The checks sit in callbacks given to run_statements, where a failed ASSERT
// leaves the callback but not the test around it. Messages stay with the host between runs, so
// tests that loop over cases and count messages clear them first.
class AnalysisRequestsTest : public StepTestHost {
 protected:
  AnalysisRequestsTest() { add_data_set("trial", trial_variables()); }

  // The text arguments of every (405, number) message, in order.
  std::vector<std::vector<std::string>> texts(int32_t number) const {
    // Arguments that are not text are skipped, but a message without text still adds an empty
    // list. The size of the result is therefore the number of messages written.
    std::vector<std::vector<std::string>> all;
    for (const auto& m : messages(kCatalogueProcedure, number)) {
      std::vector<std::string>& one = all.emplace_back();
      for (const auto& a : m.arguments)
        if (std::holds_alternative<std::string>(a)) one.push_back(std::get<std::string>(a));
    }
    return all;
  }
};

// ---------------------------------------------------------------- TEST

TEST_F(AnalysisRequestsTest, TestRequestsKeepTheirEquationsAndFollowSourceOrder) {
  // The CONTRAST between the second and third TEST shows that each kind of request is chained in a
  // list of its own, in source order.
  const std::string program = std::string(kProc) + kModel +
                              " test age = 0;"
                              " test 2*age - sex = 1, age / print e averageonly;"
                              " contrast 'c' age 1;"
                              " third: test sex / average;";
  EXPECT_EQ(run_statements(program, [](ProcedureState& s) {
              ASSERT_NE(s.settings.contrast_requests[0], nullptr);
              // Slot 0 is the head of the list and slot 1 its tail, so with a single CONTRAST both
              // point to the same request.
              EXPECT_EQ(s.settings.contrast_requests[0], s.settings.contrast_requests[1]);
              const TestRequest* t = s.settings.test_requests[0];
              ASSERT_NE(t, nullptr);
              EXPECT_EQ(t->label_length, 0);
              EXPECT_EQ(ints(t->codes, t->code_count), (std::vector<int32_t>{1, 0, 4, 1, 3, 5}));
              EXPECT_EQ(t->name_count, 1);
              // The coefficient left out before age is stored as 1, followed by the right side 0.
              EXPECT_EQ(doubles(t->numbers, 2), (std::vector<double>{1, 0}));
              // Nothing follows a slash in this statement, so all three settings stay at 0 and one
              // sum checks them together.
              EXPECT_EQ(t->print + t->average_kind + t->coefficients, 0);

              t = t->next;
              ASSERT_NE(t, nullptr);
              // 2*age - sex = 1, then age (no equals sign).
              EXPECT_EQ(ints(t->codes, t->code_count),
                        (std::vector<int32_t>{1, 0, 2, 0, 4, 1, 3, 5, 1, 0, 5}));
              EXPECT_EQ(t->name_count, 3);
              // In order: 2 for age, 1 for sex, the right side 1, then the implied 1 of the second
              // equation. The number for sex is positive although it is subtracted, so the sign
              // has to come from the codes.
              EXPECT_EQ(doubles(t->numbers, 4), (std::vector<double>{2, 1, 1, 1}));
              EXPECT_EQ(t->print, 1);
              EXPECT_EQ(t->coefficients, 1);
              EXPECT_EQ(t->average_kind, kTestAverageOnly);

              t = t->next;
              ASSERT_NE(t, nullptr);
              // The label is the name before the colon, and it is compared over its stored length.
              EXPECT_EQ(std::string(t->label, static_cast<size_t>(t->label_length)), "third");
              EXPECT_EQ(t->average_kind, kTestAverageAlso);
              EXPECT_EQ(t->next, nullptr);
              // The tail must move along with each added request; here it has to be the third and
              // last one.
              EXPECT_EQ(s.settings.test_requests[1], t);
            }),
            0);
}

// ---------------------------------------------------------------- CONTRAST

TEST_F(AnalysisRequestsTest, ContrastRequestsKeepTheirRowsAndTakeTheirDefaults) {
  // The first contrast gives no options and so shows the defaults; the second sets several, which
  // must not reach back to the first.
  const std::string program = std::string(kProc) + kModel +
                              " contrast 'plain' age 1;"
                              " contrast 'two rows' age 1, sex 1 -1 age 2 / estimate=exp singular=0.001 alpha=0.1 e;";
  EXPECT_EQ(run_statements(program, [](ProcedureState& s) {
              const ContrastRequest* c = s.settings.contrast_requests[0];
              ASSERT_NE(c, nullptr);
              EXPECT_STREQ(c->label, "plain");
              EXPECT_EQ(c->row_count, 1);
              // Wald by default has a code of its own, distinct from kTestWaldAsked, which an
              // explicit TEST option sets.
              EXPECT_EQ(c->test_kinds, kTestWaldDefault);
              EXPECT_EQ(c->singular, 1e-4);
              EXPECT_EQ(c->alpha, 0.05);
              EXPECT_EQ(c->estimate_kind, kContrastEstimateNone);
              EXPECT_EQ(c->show_coefficients, 0);
              EXPECT_EQ(c->less_than_full_rank, 0);
              // Neither contrast asks for a test that refits the model, so no free-parameter
              // record is made.
              EXPECT_EQ(s.fit.parameter_subset, nullptr);

              c = c->next;
              ASSERT_NE(c, nullptr);
              EXPECT_STREQ(c->label, "two rows");
              EXPECT_EQ(c->row_count, 2);
              // Row ends are running counts of effects: row one holds age, and row two adds sex
              // and age, giving 1 and then 3.
              EXPECT_EQ(ints(c->row_ends, c->row_count), (std::vector<int32_t>{1, 3}));
              // Effect ends are running counts of coefficients over all rows: age takes 1, sex
              // takes 1 and -1, and the last age takes 2, so they end at 1, 3 and 4. The second
              // effect thus owns coefficients 1 and 2, counted from 0.
              EXPECT_EQ(ints(c->effect_ends, c->effect_end_count), (std::vector<int32_t>{1, 3, 4}));
              EXPECT_EQ(doubles(c->coefficients, 4), (std::vector<double>{1, 1, -1, 2}));
              EXPECT_EQ(c->estimate_kind, kContrastEstimateExp);
              EXPECT_EQ(c->singular, 0.001);
              EXPECT_EQ(c->alpha, 0.1);
              EXPECT_EQ(c->show_coefficients, 1);
              EXPECT_EQ(s.settings.contrast_requests[1], c);
            }),
            0);
}

TEST_F(AnalysisRequestsTest, ContrastRowEndsAreTheParsedTermCounts) {
  const std::string program = std::string(kProc) + kModel + " contrast 'c' age 1, sex 1;";
  run_statements(program, [](ProcedureState& s) {
    const ContrastRequest* c = s.settings.contrast_requests[0];
    ASSERT_NE(c, nullptr);
    // The statement is looked up in the parsed program by the eight letters of its name. A search
    // that finds nothing ends at null, which the next check catches before the options are read.
    const StatementNode* node = current_step_context()->parse_record->statements;
    while (node != nullptr && std::string(node->name, 8) != "CONTRAST") node = node->next;
    ASSERT_NE(node, nullptr);
    // Each row ends after its own term: the first row holds term 1, the
    // second term 2. The row builder only reads them, so every BY group
    // builds its rows from the parsed list.
    const auto* parsed = static_cast<const int32_t*>(node->options->slot[4].pointer);
    EXPECT_EQ(ints(c->row_ends, c->row_count), ints(parsed, 2));
    // Comparing with the parsed list alone would pass if both lists were changed alike, so the
    // values are also pinned by hand.
    EXPECT_EQ(ints(c->row_ends, c->row_count), (std::vector<int32_t>{1, 2}));
  });
  EXPECT_FALSE(HasFailure());
}

TEST_F(AnalysisRequestsTest, ContrastEstimateKindsShareOneSetOfCodes) {
  // The bare option and its short form EST both mean the same as ESTIMATE=PARM.
  const struct {
    const char* option;
    uint8_t kind;
  } cases[] = {{"estimate", kContrastEstimateParm},
               {"est", kContrastEstimateParm},
               {"estimate=parm", kContrastEstimateParm},
               {"estimate=exp", kContrastEstimateExp},
               {"estimate=both", kContrastEstimateBoth}};
  for (const auto& c : cases) {
    const std::string program = std::string(kProc) + kModel + " contrast 'c' age 1 / " + c.option + ";";
    run_statements(program, [&](ProcedureState& s) {
      ASSERT_NE(s.settings.contrast_requests[0], nullptr);
      EXPECT_EQ(s.settings.contrast_requests[0]->estimate_kind, c.kind) << c.option;
    });
  }
}

TEST_F(AnalysisRequestsTest, ContrastAlphaIsKeptWithinProperLevels) {
  // The limits are 0.0001 and 0.9999. An ALPHA= outside them is moved to the nearer one with a
  // message, while a value exactly on the lower limit is kept and draws none. In the last row the
  // contrast has no ALPHA= of its own and takes the 0 from the PROC statement, so it is raised and
  // reported like the first; the option e merely gives the slash something to precede.
  const struct {
    const char* proc_alpha;
    const char* option;
    double alpha;
    int32_t message;
  } cases[] = {{"", "alpha=0", 1e-4, kMessageContrastAlphaLow},
               {"", "alpha=1", 0.9999, kMessageContrastAlphaHigh},
               {"", "alpha=0.0001", 1e-4, 0},
               // The PROC statement's ALPHA=0 would reach the limits too.
               {" alpha=0", "e", 1e-4, kMessageContrastAlphaLow}};
  for (const auto& c : cases) {
    // Messages of the case before would otherwise be counted with this one's.
    host_.messages().clear();
    const std::string program =
        std::string("tolma data=trial") + c.proc_alpha + ";" + kModel + " contrast 'lbl' age 1 / " + c.option + ";";
    // Moving the level leaves the return code at 0, whereas HAZARDRATIO returns kCodeWarning for
    // the same correction.
    EXPECT_EQ(run_statements(program, [&](ProcedureState& s) {
                ASSERT_NE(s.settings.contrast_requests[0], nullptr);
                EXPECT_EQ(s.settings.contrast_requests[0]->alpha, c.alpha) << c.option;
              }),
              0);
    if (c.message != 0) {
      EXPECT_EQ(texts(c.message), (std::vector<std::vector<std::string>>{{"lbl"}})) << c.option;
    }
    // The message about a level that is too high may appear in no case but the one that expects
    // it.
    EXPECT_TRUE(messages(kCatalogueProcedure, kMessageContrastAlphaHigh).empty() ||
                c.message == kMessageContrastAlphaHigh);
  }
}

TEST_F(AnalysisRequestsTest, ContrastTestKindsAndTheRefitTestsThatCannotRun) {
  // When a refit test is dropped, what remains depends on the request: TEST(LR) alone falls back
  // to the default Wald test, while TEST(ALL) and TEST(LR WALD) keep Wald as asked for. TEST(NONE)
  // leaves no kind at all, with no message. TEST(ALL) is reported by messages of its own that
  // carry no text arguments, hence their empty lists.
  const struct {
    const char* extra;   // a RANDOM statement or EVENTCODE=
    const char* option;
    int32_t kinds;
    int32_t message;     // 0: none
    std::vector<std::string> message_texts;
  } cases[] = {
      {"", "", kTestWaldDefault, 0, {}},
      {"", "test", kTestWaldAsked, 0, {}},
      {"", "test(wald)", kTestWaldAsked, 0, {}},
      {"", "test(none)", 0, 0, {}},
      {"", "test(lr)", kTestLikelihoodRatio, 0, {}},
      {"", "test(score wald)", kTestScore | kTestWaldAsked, 0, {}},
      {"", "test(all)", kTestLikelihoodRatio | kTestScore | kTestWaldAsked, 0, {}},
      {" random grp;", "test(lr)", kTestWaldDefault, kMessageIgnoredWithRandomOption, {"TEST(LR)", "CONTRAST"}},
      {" random grp;", "test(score)", kTestWaldDefault, kMessageIgnoredWithRandomOption,
       {"TEST(SCORE)", "CONTRAST"}},
      {" random grp;", "test(all)", kTestWaldAsked, kMessageContrastAllWithRandom, {}},
      {"/eventcode=2;", "test(lr wald)", kTestWaldAsked, kMessageIgnoredUnderEventcode, {"TEST(LR)", "CONTRAST"}},
      {"/eventcode=2;", "test(all)", kTestWaldAsked, kMessageContrastAllUnderEventcode, {}},
  };
  for (const auto& c : cases) {
    host_.messages().clear();
    std::string model = " model time*status(0) = age sex";
    // A leading slash marks an option that belongs inside the MODEL statement, and such an entry
    // brings the closing semicolon itself. Anything else follows as a statement after that
    // semicolon: "/eventcode=2;" gives "age sex /eventcode=2;", and " random grp;" gives "age sex;
    // random grp;".
    const bool eventcode = c.extra[0] == '/';
    model += eventcode ? std::string(" ") + c.extra : std::string(";") + c.extra;
    const std::string program =
        std::string(kProc) + model + " contrast 'c' age 1" + (c.option[0] ? " / " : "") + c.option + ";";
    // Worked out from the kinds that should survive, not from the option typed: TEST(LR) expects
    // the record in a plain model, but not with RANDOM, where that test is dropped.
    const bool refits = (c.kinds & (kTestLikelihoodRatio | kTestScore)) != 0;
    run_statements(program, [&](ProcedureState& s) {
      ASSERT_NE(s.settings.contrast_requests[0], nullptr) << c.option;
      EXPECT_EQ(s.settings.contrast_requests[0]->test_kinds, c.kinds) << c.extra << c.option;
      // Refits need the free-parameter record; nothing else asks for it here.
      EXPECT_EQ(s.fit.parameter_subset != nullptr, refits) << c.extra << c.option;
    });
    if (c.message != 0) {
      const auto written = texts(c.message);
      // Exactly one message per case, so a dropped test must not be reported twice.
      ASSERT_EQ(written.size(), 1u) << c.extra << c.option;
      EXPECT_EQ(written[0], c.message_texts);
    }
  }
}

TEST_F(AnalysisRequestsTest, GlmCodingMarksTheContrastForFillIn) {
  // GLM coding has a column for each level and is not of full rank, which the request has to
  // record for later use.
  const std::string program = std::string(kProc) + " class grp / param=glm;" +
                              " model time*status(0) = grp; contrast 'c' grp 1 -1;";
  run_statements(program, [](ProcedureState& s) {
    ASSERT_NE(s.settings.contrast_requests[0], nullptr);
    EXPECT_EQ(s.settings.contrast_requests[0]->less_than_full_rank, 1);
  });
  // With PARAM= given twice the later value holds, so REF coding leaves the mark at 0.
  run_statements(std::string(kProc) + " class grp / param=glm param=ref;" +
                     " model time*status(0) = grp; contrast 'c' grp 1 -1;",
                 [](ProcedureState& s) {
                   ASSERT_NE(s.settings.contrast_requests[0], nullptr);
                   EXPECT_EQ(s.settings.contrast_requests[0]->less_than_full_rank, 0);
                 });
}

// ---------------------------------------------------------------- HAZARDRATIO

TEST_F(AnalysisRequestsTest, HazardRatioRequestKeepsItsListsAndSettings) {
  // The first request sets nearly everything it can and the second nothing, so the second shows
  // both the defaults and that no setting carries over between statements.
  const std::string program = std::string(kProc) + kModel +
                              " hazardratio 'H1' age / at(sex=1 2 grp='a' 'b' edu=all w=ref) units=5 10"
                              " diff=pairwise cl=both alpha=0.1 plconv=1e-5 plmaxiter=30 plsingular=1e-10 e;"
                              " hazardratio sex;";
  EXPECT_EQ(run_statements(program, [](ProcedureState& s) {
              const HazardRatioRequest* h = s.settings.hazard_ratio_requests[0];
              ASSERT_NE(h, nullptr);
              EXPECT_STREQ(h->label, "H1");
              ASSERT_NE(h->statement, nullptr);
              // The name is compared over its eleven letters.
              EXPECT_EQ(std::string(h->statement->name, 11), "HAZARDRATIO");
              EXPECT_EQ(h->at_variable_count, 4);
              // One kind per AT variable in source order: sex and grp list values, edu takes all
              // levels and w its reference level.
              EXPECT_EQ(ints(h->at_selection_kinds, 4),
                        (std::vector<int32_t>{kHazardRatioAtValues, kHazardRatioAtValues, kHazardRatioAtAll,
                                              kHazardRatioAtReference}));
              // Numbers and texts are kept in separate lists: sex=1 2 fills this one, grp='a' 'b'
              // gives the two texts below, and edu=all and w=ref add to neither.
              EXPECT_EQ(doubles(h->at_numbers, h->at_number_count), (std::vector<double>{1, 2}));
              EXPECT_EQ(ints(h->at_number_ends, h->at_number_end_count), (std::vector<int32_t>{1, 2}));
              EXPECT_EQ(h->at_text_count, 2);
              EXPECT_NE(h->at_texts, nullptr);
              EXPECT_EQ(ints(h->at_text_ends, h->at_text_end_count), (std::vector<int32_t>{2, 2}));
              EXPECT_EQ(doubles(h->units, h->units_count), (std::vector<double>{5, 10}));
              EXPECT_EQ(h->difference, kHazardRatioEachPairBothWays);
              // RECIPROCAL= is not given here; DIFF=PAIRWISE switches it on by itself.
              EXPECT_EQ(h->reciprocal, 1);
              // The limit kinds are flags, and CL=BOTH sets the two together.
              EXPECT_EQ(h->limit_kinds, kHazardRatioWaldLimits | kHazardRatioProfileLimits);
              EXPECT_EQ(h->alpha, 0.1);
              EXPECT_EQ(h->plconv, 1e-5);
              EXPECT_EQ(h->plmaxiter, 30);
              EXPECT_EQ(h->plsingular, 1e-10);
              EXPECT_EQ(h->show_coefficients, 1);
              EXPECT_EQ(h->skip, 0);

              h = h->next;
              ASSERT_NE(h, nullptr);
              // A missing label is a null pointer here, whereas an unlabelled TEST request is
              // recognised by a label length of 0.
              EXPECT_EQ(h->label, nullptr);
              EXPECT_EQ(h->at_variable_count, 0);
              EXPECT_EQ(h->units_count, 0);
              EXPECT_EQ(h->difference, kHazardRatioEachPairOnce);
              EXPECT_EQ(h->reciprocal, 0);
              EXPECT_EQ(h->limit_kinds, kHazardRatioWaldLimits);
              EXPECT_EQ(h->alpha, 0.05);
              // This and the next two are the profile-likelihood defaults, present even though the
              // request asks for Wald limits alone.
              EXPECT_EQ(h->plconv, 1e-4);
              EXPECT_EQ(h->plmaxiter, 25);
              EXPECT_EQ(h->plsingular, 1e-12);
              EXPECT_EQ(h->show_coefficients, 0);
              EXPECT_EQ(s.settings.hazard_ratio_requests[1], h);
            }),
            0);
}

TEST_F(AnalysisRequestsTest, HazardRatioDifferencesAndReciprocals) {
  // The reciprocal takes effect only when pairs are compared both ways: it is on by default there,
  // RECIPROCAL=0 turns it off, and a nonzero value such as 3 is stored as 1. With DIFF=REF a
  // RECIPROCAL=1 is stored as 0.
  const struct {
    const char* option;
    uint8_t difference;
    uint8_t reciprocal;
  } cases[] = {{"diff=ref", kHazardRatioAgainstReference, 0},
               {"diff=reference reciprocal=1", kHazardRatioAgainstReference, 0},
               {"diff=all", kHazardRatioEachPairOnce, 0},
               {"diff=distinctpairs", kHazardRatioEachPairOnce, 0},
               {"diff=pairwise", kHazardRatioEachPairBothWays, 1},
               {"diff=pairwise reciprocal=0", kHazardRatioEachPairBothWays, 0},
               {"diff=perm reciprocal=3", kHazardRatioEachPairBothWays, 1}};
  for (const auto& c : cases) {
    run_statements(std::string(kProc) + kModel + " hazardratio age / " + c.option + ";", [&](ProcedureState& s) {
      ASSERT_NE(s.settings.hazard_ratio_requests[0], nullptr);
      EXPECT_EQ(s.settings.hazard_ratio_requests[0]->difference, c.difference) << c.option;
      EXPECT_EQ(s.settings.hazard_ratio_requests[0]->reciprocal, c.reciprocal) << c.option;
    });
  }
}

TEST_F(AnalysisRequestsTest, HazardRatioProfileLimitsThatCannotRunAreDropped) {
  // EVENTCODE= drops the profile limits but leaves their settings alone, so PLMAXITER stays at 25;
  // CL=PL is then left with no limits, and CL=BOTH with Wald. RANDOM also clears the settings and
  // reports each one that was given. Those messages come in a fixed order, with PLCONV= before
  // PLMAXITER= although the program writes them the other way round.
  const struct {
    const char* model_options;
    const char* extra;
    const char* option;
    int32_t limits;
    int32_t plmaxiter;
    int32_t message;
    std::vector<std::vector<std::string>> notes;
  } cases[] = {
      {"", "", "cl=wald", kHazardRatioWaldLimits, 25, 0, {}},
      {"", "", "cl=pl", kHazardRatioProfileLimits, 25, 0, {}},
      {" / eventcode=2", "", "cl=pl", 0, 25, kMessageIgnoredUnderEventcode, {{"CL=PL", "HAZARDRATIO"}}},
      {" / eventcode=2", "", "cl=both", kHazardRatioWaldLimits, 25, kMessageIgnoredUnderEventcode,
       {{"CL=BOTH", "HAZARDRATIO"}}},
      {"", " random grp;", "cl=both plmaxiter=50 plconv=0.001", kHazardRatioWaldLimits, 0,
       kMessageIgnoredWithRandomOption,
       {{"CL=BOTH", "HAZARDRATIO"}, {"PLCONV=", "HAZARDRATIO"}, {"PLMAXITER=", "HAZARDRATIO"}}},
  };
  for (const auto& c : cases) {
    host_.messages().clear();
    // Model options go before the semicolon of the MODEL statement and extra statements after it,
    // so each row fills at most one of the two places.
    const std::string program = std::string(kProc) + " model time*status(0) = age sex" + c.model_options + ";" +
                                c.extra + " hazardratio age / " + c.option + ";";
    run_statements(program, [&](ProcedureState& s) {
      const HazardRatioRequest* h = s.settings.hazard_ratio_requests[0];
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->limit_kinds, c.limits) << c.model_options << c.extra << c.option;
      EXPECT_EQ(h->plmaxiter, c.plmaxiter) << c.option;
      // An expected PLMAXITER of 0 also marks the case in which the other two profile settings
      // must have been cleared.
      if (c.plmaxiter == 0) {
        EXPECT_EQ(h->plconv + h->plsingular, 0.0);
      }
    });
    if (c.message != 0) {
      // The whole list is compared, so a missing message, an additional one or a change of order
      // fails.
      EXPECT_EQ(texts(c.message), c.notes) << c.option;
    }
  }
}

TEST_F(AnalysisRequestsTest, HazardRatioAlphaOfZeroIsRaisedToTheLowestUsableLevel) {
  // The level reaches the request by two routes, its own ALPHA= or the one on the PROC statement,
  // and both must end at 0.0001 with a message naming HAZARDRATIO.
  for (const std::string& program :
       {std::string(kProc) + kModel + " hazardratio age / alpha=0;",
        std::string("tolma data=trial alpha=0;") + kModel + " hazardratio age;"}) {
    // Without this the second program would find the first one's message as well, and the
    // comparison with a single entry would fail.
    host_.messages().clear();
    // The correction returns a warning code, yet the request is still built and can be examined.
    EXPECT_EQ(run_statements(program, [](ProcedureState& s) {
                ASSERT_NE(s.settings.hazard_ratio_requests[0], nullptr);
                EXPECT_EQ(s.settings.hazard_ratio_requests[0]->alpha, 1e-4);
              }),
              kCodeWarning);
    EXPECT_EQ(texts(kMessageAlphaRaised), (std::vector<std::vector<std::string>>{{"HAZARDRATIO"}})) << program;
  }
}

TEST_F(AnalysisRequestsTest, UnitsThatAreNotPositiveEndTheStep) {
  // Zero is refused as well as negative values, and one bad value is enough: in "2 -1" the valid 2
  // does not save the list.
  for (const char* units : {"units=0", "units=2 -1"}) {
    host_.messages().clear();
    // No callback is passed, as the outcome shows in the return code and the message alone.
    EXPECT_EQ(run_statements(std::string(kProc) + kModel + " hazardratio age / " + units + ";"), kCodeUnsupported)
        << units;
    EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageUnitsNotPositive)) << units;
  }
}

}  // namespace
