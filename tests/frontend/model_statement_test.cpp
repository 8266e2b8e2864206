// The MODEL statement on the bundled data sets, through the host's parser,
// the design library and the module's statement processing: the response
// forms, the design and its names, every option's value or default in the
// ProcedureState, the conflict rules with their messages and completion
// codes, and the refusals. The subsystems still to come are doubles.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_set_store.h"
#include "design/description/design_model.h"
#include "frontend/ground/analysis_requests.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/parse_callbacks.h"
#include "step/statement_processing.h"
#include "host/host_entries.h"
#include "output/message_log.h"
#include "statements/parser_services.h"
#include "host/registry.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"
#include "tests/frontend/bundled_data_step.h"
#include "tests/frontend/subsystem_doubles.h"

namespace {

using Texts = std::vector<std::string>;

// The variable's name is read by its length, so no terminating null is needed. A null reference
// and a reference without a variable both give "", so an expected name then fails its comparison
// instead of the test reading through a null pointer.
std::string name_of(const VariableRef* ref) {
  return ref != nullptr && ref->variable != nullptr
             ? std::string(ref->variable->name, static_cast<size_t>(ref->variable->name_length))
             : "";
}

// The inspections passed to run() are lambdas that return nothing, which the ASSERT_ macros need.
// A failed ASSERT_ leaves just the lambda: the step's result is still compared afterwards. Put an
// ASSERT_ before any line that would read through a null pointer or past a count.
class ModelStatementTest : public BundledDataStepTest {
 protected:
  // The lung model with MODEL options and statements around it.
  int32_t run_lung(const std::string& options, const std::function<void(ProcedureState&)>& inspect = {},
                   const std::string& proc = "", const std::string& after = "") {
    // The pieces are joined as they stand. `proc` lands directly behind "data=lung" and so must
    // begin with a blank: " covs" gives "tolma data=lung covs; model ...". The slash is written
    // only when there are options, and `after` follows the closing semicolon. The model has three
    // effects and censors at status 1, numbers that many expectations below rest on.
    return run("tolma data=lung" + proc + "; model time*status(1) = age sex ph_ecog" +
                   (options.empty() ? "" : " / " + options) + ";" + after,
               inspect);
  }

  // Every (405, number) message, its arguments as texts.
  std::vector<Texts> notes(int32_t number) const {
    // The outer list has one entry for each message of that number, in the order find() gives
    // them. A message without arguments still adds an entry, an empty one. That is why cases below
    // expect {{}} for "written once, no arguments", while {} means "not written".
    std::vector<Texts> all;
    // The method is const, but the log is reached through a non-const Host, hence the cast.
    // Nothing is changed through it; the messages are just read.
    for (const auto& m : const_cast<rt::Host&>(host_).messages().find(kCatalogueProcedure, number)) {
      Texts& one = all.emplace_back();
      for (const auto& a : m.arguments) {
        // An argument that is neither text nor a 32-bit integer is taken as a double. If the
        // variant ever gains a fourth type, std::get<double> below throws for it, so a new type
        // needs a branch of its own here.
        if (const auto* s = std::get_if<std::string>(&a)) {
          one.push_back(*s);
        } else if (const auto* i = std::get_if<int32_t>(&a)) {
          one.push_back(std::to_string(*i));
        } else {
          char text[32];
          // %g keeps six significant digits and picks the shorter notation, and expected texts
          // must be written that way: 0.0001 stays "0.0001", 2147483648 becomes "2.14748e+09" and
          // 99999999999 rounds to "1e+11". The longest such text fits easily in 32 characters.
          std::snprintf(text, sizeof text, "%g", std::get<double>(a));
          one.push_back(text);
        }
      }
    }
    return all;
  }
};

// ---------------------------------------------------------------- response and design

TEST_F(ModelStatementTest, LungModelRecordsResponseTiesAndThreeEffects) {
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = age sex ph_ecog / ties=efron;",
                [](ProcedureState& s) {
                  EXPECT_EQ(s.settings.time_input_kind, kTimeSingle);
                  ASSERT_EQ(s.design.model.response_count, 1);
                  EXPECT_EQ(name_of(&s.design.model.responses[0]), "time");
                  EXPECT_EQ(name_of(s.design.model.censor_var), "status");
                  EXPECT_EQ(s.design.model.offset_var, nullptr);
                  EXPECT_EQ(s.settings.has_censor_variable, 1);
                  ASSERT_EQ(s.settings.censor_value_count, 1);
                  EXPECT_EQ(s.settings.censor_values[0], 1.0);
                  EXPECT_EQ(s.settings.ties, kTiesEfron);
                  const DesignModel* d = s.design.model_design;
                  ASSERT_NE(d, nullptr);
                  // The design is reachable by two paths in the state, and both must lead to the
                  // same object. A copy behind one of them could drift away from the other without
                  // notice.
                  EXPECT_EQ(s.design.model.design, d);
                  ASSERT_EQ(d->effect_count, 3);
                  EXPECT_EQ(d->column_count, 3);
                  EXPECT_EQ(s.design.glm_coding, 0);
                  ASSERT_NE(s.design.effect_names, nullptr);
                  const Texts names = {"age", "sex", "ph_ecog"};
                  for (int e = 0; e < 3; ++e) {
                    // Effect and parameter names are counted texts as well, so each string is
                    // built from pointer and length. With three continuous effects there is one
                    // column for each effect, and both name lists agree entry by entry.
                    EXPECT_EQ(std::string(s.design.effect_names[e].text, static_cast<size_t>(s.design.effect_names[e].length)),
                              names[static_cast<size_t>(e)]);
                    EXPECT_EQ(std::string(s.design.parameter_names[e].text, static_cast<size_t>(s.design.parameter_names[e].length)),
                              names[static_cast<size_t>(e)]);
                  }
                  // The width is that of the longest name: "ph_ecog" has 7 characters, "age" and
                  // "sex" have 3.
                  EXPECT_EQ(s.design.effect_name_width, 7);
                  EXPECT_EQ(s.design.parameter_name_width, 7);
                  EXPECT_NE(s.fit.event_row_sum, nullptr);
                  EXPECT_NE(s.fit.centering_vector, nullptr);
                  EXPECT_NE(s.fit.effect_status, nullptr);
                  // These two work areas exist on request only: the history needs ITPRINT and the
                  // Type 1 work needs TYPE1, and neither option is given here. The three areas
                  // checked before them are there without any option.
                  EXPECT_EQ(s.fit.iteration_history, nullptr);
                  EXPECT_EQ(s.fit.type1_work, nullptr);
                }),
            0);
}

TEST_F(ModelStatementTest, CensoringValueListsAndRanges) {
  // "(0 to 4 by 2)" is expanded to its members 0, 2 and 4, so the settings hold plain values and
  // no range. The last case has a censoring variable without a list: its value count is 0, yet
  // has_censor_variable is still 1. These two facts are kept apart.
  const struct {
    const char* list;
    std::vector<double> values;
  } cases[] = {{"(0,3)", {0, 3}}, {"(0 3)", {0, 3}}, {"(0 to 4 by 2)", {0, 2, 4}}, {"", {}}};
  for (const auto& c : cases) {
    run(std::string("tolma data=lung; model time*status") + c.list + " = age;", [&](ProcedureState& s) {
      EXPECT_EQ(std::vector<double>(s.settings.censor_values, s.settings.censor_values + s.settings.censor_value_count), c.values) << c.list;
      EXPECT_EQ(s.settings.has_censor_variable, 1);
    });
  }
  // Without a censoring variable every observation is an event.
  EXPECT_EQ(run("tolma data=lung; model time = age;", [](ProcedureState& s) {
              EXPECT_EQ(s.settings.has_censor_variable, 0);
              EXPECT_EQ(s.design.model.censor_var, nullptr);
              EXPECT_EQ(s.settings.censor_value_count, 0);
            }),
            0);
}

TEST_F(ModelStatementTest, StartStopAndEntryTimeForms) {
  // The responses are stored with the stop time first and the entry time second, whichever way the
  // statement is written: "(start, stop)" is turned round. In the last case the second response is
  // start and not year, which shows that the ENTRYTIME= variable was dropped.
  const struct {
    const char* model;
    uint8_t kind;
    Texts responses;
    bool both_noted;
  } cases[] = {
      {"model (start, stop)*event(0) = age year surgery;", kTimeStartStop, {"stop", "start"}, false},
      {"model [start stop]*event(0) = age;", kTimeStartStop, {"stop", "start"}, false},
      {"model stop*event(0) = age / entrytime=start;", kTimeEntryTime, {"stop", "start"}, false},
      {"model stop*event(0) = age / entry=start;", kTimeEntryTime, {"stop", "start"}, false},
      // Both forms: the (start, stop) form wins.
      {"model (start, stop)*event(0) = age / entrytime=year;", kTimeStartStop, {"stop", "start"}, true},
  };
  for (const auto& c : cases) {
    // The notes are counted for each case on its own, so the log is emptied first. Otherwise a
    // note of one case would be counted again in the next.
    host_.messages().clear();
    EXPECT_EQ(run(std::string("tolma data=heart; ") + c.model, [&](ProcedureState& s) {
                EXPECT_EQ(s.settings.time_input_kind, c.kind) << c.model;
                ASSERT_EQ(s.design.model.response_count, 2) << c.model;
                EXPECT_EQ(name_of(&s.design.model.responses[0]), c.responses[0]);
                EXPECT_EQ(name_of(&s.design.model.responses[1]), c.responses[1]);
                EXPECT_EQ(name_of(s.design.model.censor_var), "event");
                // The braces make a list with one element of value 0. With parentheses, 0 would be
                // read as a size and the expected list would be empty.
                EXPECT_EQ(std::vector<double>(s.settings.censor_values, s.settings.censor_values + s.settings.censor_value_count),
                          std::vector<double>{0});
              }),
              0)
        << c.model;
    EXPECT_EQ(notes(kMessageEntryTimeWithStartStop).size(), c.both_noted ? 1u : 0u) << c.model;
  }
}

// ASSESS stays with a model of effects on plain right-censored data; the
// first data layout that rules it out drops it with its own note, and the
// step's code is unchanged.
TEST_F(ModelStatementTest, AssessIsKeptOrDroppedByTheModelAndTheDataLayout) {
  const struct {
    const char* program;
    int32_t note;  // 0: kept
  } cases[] = {
      {"tolma data=lung; model time*status(1) = age sex; assess var=(age) ph;", 0},
      {"tolma data=lung; model time*status(1) = ; assess ph;", kMessageAssessWithoutEffects},
      {"tolma data=lung; freq inst / notruncate; model time*status(1) = age; assess ph;",
       kMessageAssessWithNotruncate},
      {"tolma data=lung; weight ph_karno; model time*status(1) = age; assess ph;", kMessageAssessWithWeight},
      {"tolma data=heart; model (start, stop)*event(0) = age; assess ph;", kMessageAssessWithStartStop},
      {"tolma data=heart; model stop*event(0) = age / entrytime=start; assess ph;", kMessageAssessWithEntryTime},
  };
  // Each case is checked against the whole list, so a dropped ASSESS must write its own note once
  // and none of the others. The time-program note has no case of its own here; it is listed to
  // show that none of these steps writes it.
  const int32_t all_notes[] = {kMessageAssessWithoutEffects, kMessageAssessWithNotruncate, kMessageAssessWithWeight,
                               kMessageAssessWithTimeProgram, kMessageAssessWithStartStop,
                               kMessageAssessWithEntryTime};
  for (const auto& c : cases) {
    host_.messages().clear();
    // It starts as false and turns true only when the inspection sees a request. The first case
    // therefore also proves that the inspection ran. For the dropped cases the expected note is
    // the positive evidence.
    bool kept = false;
    run(c.program, [&](ProcedureState& s) { kept = s.settings.assess_request != nullptr; });
    EXPECT_EQ(kept, c.note == 0) << c.program;
    for (int32_t note : all_notes) EXPECT_EQ(notes(note).size(), note == c.note ? 1u : 0u) << c.program << " " << note;
  }
}

TEST_F(ModelStatementTest, OffsetAndCensoringVariablesMustNotBeDesignVariables) {
  EXPECT_EQ(run_lung("offset=meal_cal", [](ProcedureState& s) {
              EXPECT_EQ(s.settings.has_offset, 1);
              EXPECT_EQ(name_of(s.design.model.offset_var), "meal_cal");
              // Time, censoring variable, OFFSET= variable, in that order.
              EXPECT_EQ(s.design.model.offset_var, s.design.model.censor_var + 1);
            }),
            0);
  host_.messages().clear();
  // The two variables are treated differently. An OFFSET= variable that is also an effect is a
  // statement error, while a censoring variable among the effects gives only a warning code. In
  // both cases the message carries the variable's name as its one argument.
  EXPECT_EQ(run_lung("offset=age"), kCodeStatementError);
  EXPECT_EQ(notes(kMessageOffsetIsDesignVariable), std::vector<Texts>{{"age"}});
  host_.messages().clear();
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = age status;"), kCodeWarning);
  EXPECT_EQ(notes(kMessageCensorIsDesignVariable), std::vector<Texts>{{"status"}});
}

TEST_F(ModelStatementTest, DesignFailuresEndTheStep) {
  // A REF= level that the data do not have: the levelization fails.
  EXPECT_EQ(run("tolma data=lung; class sex(ref='9'); model time*status(1) = sex;"), kCodeUnusableInput);
  // A continuous variable without a single value: no usable observations.
  EXPECT_EQ(run("tolma data=model_unusable; model time*status(0) = x;"), kCodeUnusableInput);
  EXPECT_EQ(notes(kMessageNoUsableObservations).size(), 1u);
  // No effects: a note, the step goes on.
  host_.messages().clear();
  // A model without effects still has a design object with both counts at 0. The inspection reads
  // through the pointer without a check, so code that handles this case must not leave it null.
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = ;", [](ProcedureState& s) {
              EXPECT_EQ(s.design.model_design->effect_count, 0);
              EXPECT_EQ(s.design.model_design->column_count, 0);
            }),
            0);
  EXPECT_EQ(notes(kMessageNoModelEffects).size(), 1u);
}

// Each array of a design may fit a block and all of them together still
// not: four 100-level CLASS variables crossed three at a time on 100 rows
// make 3.9 million columns, which the whole design cannot hold. The design
// is refused before any column is laid out or named.
TEST_F(ModelStatementTest, ADesignTooLargeAsAWholeIsRefused) {
  ScratchFolder folder;
  std::string csv = "time,status,a,b,c,d\n";
  // 7, 13 and 31 share no factor with 100, so each product modulo 100 runs through 0 to 99 once
  // over the hundred rows, and a, b, c and d all have exactly 100 levels. A multiplier such as 10
  // would leave only 10 levels and a far smaller design.
  for (int i = 0; i < 100; ++i)
    csv += std::to_string(i + 1) + "," + std::to_string(i % 2) + "," + std::to_string(i) + "," +
           std::to_string(i * 7 % 100) + "," + std::to_string(i * 13 % 100) + "," + std::to_string(i * 31 % 100) + "\n";
  folder.write("crossed.csv", csv);
  host_.data_sets().library().set_work_folder(folder.path());
  // Reference coding is the default and drops one level, so a crossing of three variables has 99 *
  // 99 * 99 = 970,299 columns. The four crossings together make 3,881,196. The scratch folder must
  // outlive this call, because the data set is looked up in it.
  EXPECT_EQ(run("tolma data=crossed; class a b c d; model time*status(1) = a*b*c a*b*d a*c*d b*c*d;"),
            kCodeStepMemory);
  // This message belongs to the design data catalogue, not to the procedure's own, so it is looked
  // up directly. notes() searches the procedure's catalogue only and would not find it.
  EXPECT_EQ(host_.messages().find(kCatalogueDesignData, 405).size(), 1u);
}

TEST_F(ModelStatementTest, ByGroupsKeepAnUntouchedCopyOfTheDesign) {
  EXPECT_EQ(run("tolma data=trial_by_center; by center; model days*event(0) = dose;", [](ProcedureState& s) {
              // The working design and its copy lie side by side, with the copy at d[1]. The copy
              // knows its one effect but has no columns and no range status yet, while d[0] is
              // already laid out with one column. Code that allocates the design for a BY step
              // must keep room for both.
              const DesignModel* d = s.design.model_design;
              ASSERT_EQ(d->effect_count, 1);
              EXPECT_EQ(d->column_count, 1);
              // The copy was taken before the levelization.
              EXPECT_EQ(d[1].effect_count, 1);
              EXPECT_EQ(d[1].column_count, 0);
              EXPECT_EQ(d[1].continuous[0].range_status, 0);
              EXPECT_EQ(d->flags & kDesignAlternativeInput, 0);
            }),
            0);
}

// ---------------------------------------------------------------- CLASS settings

TEST_F(ModelStatementTest, ClassSettingsReachTheClassVariables) {
  // Options in parentheses belong to one variable, those after the slash to the whole list, and
  // the variable's own option wins. So sex, which names no PARAM=, takes EFFECT from the slash,
  // while ph_ecog and inst keep ORTHPOLY and ORDINAL. ORDER= and LPREFIX= stand only after the
  // slash and must reach all three.
  const std::string program =
      "tolma data=lung; class sex(ref='2' desc cprefix=1) ph_ecog(param=orthpoly missing) inst(param=ordinal) "
      "/ param=effect order=data missing lprefix=3; model time*status(1) = sex ph_ecog inst;";
  EXPECT_EQ(run(program, [](ProcedureState& s) {
              const DesignModel* d = s.design.model_design;
              ASSERT_EQ(d->class_count, 3);
              const ClassVariable& sex = d->classes[0];
              const ClassVariable& ecog = d->classes[1];
              const ClassVariable& inst = d->classes[2];
              EXPECT_EQ(sex.param, kParamEffect);
              EXPECT_EQ(sex.saved_reference, kReferenceText);
              EXPECT_STREQ(sex.reference_text, "2");
              EXPECT_EQ(sex.descending, 1);
              EXPECT_EQ(sex.name_prefix_length, 1);
              EXPECT_EQ(sex.missing_level, 1);
              EXPECT_EQ(ecog.param, kParamOrthPolynomial);
              EXPECT_EQ(ecog.missing_level, 0);  // cleared for the polynomial coding
              EXPECT_EQ(ecog.descending, 0);
              EXPECT_EQ(inst.param, kParamOrdinal);
              // No REF= is given for inst, and with ordinal coding the first level is the
              // reference. That differs from plain reference coding, whose default is the last
              // level, as the next test checks.
              EXPECT_EQ(inst.saved_reference, kReferenceFirst);
              for (const ClassVariable* c : {&sex, &ecog, &inst}) {
                EXPECT_EQ(c->order, kOrderData);
                EXPECT_EQ(c->label_prefix_length, 3);
              }
              // -1 stands for "no CPREFIX= given". It has to differ from any length a user can
              // write, and sex, with CPREFIX=1, holds 1.
              EXPECT_EQ(ecog.name_prefix_length, -1);
              EXPECT_EQ(s.design.glm_coding, 0);
            }),
            0);
  // MISSING is asked for twice for ph_ecog, in its own parentheses and after the slash, but the
  // message about the polynomial coding is written once. The code of the step stays 0.
  EXPECT_EQ(notes(kMessageMissingLevelWithPolynomial).size(), 1u);
}

TEST_F(ModelStatementTest, ClassDefaultsAndGlmCoding) {
  EXPECT_EQ(run("tolma data=lung; class sex; model time*status(1) = sex age;", [](ProcedureState& s) {
              const ClassVariable& sex = s.design.model_design->classes[0];
              EXPECT_EQ(sex.param, kParamReference);
              EXPECT_EQ(sex.saved_reference, kReferenceLast);
              EXPECT_EQ(sex.order, kOrderFormatted);
              EXPECT_EQ(sex.missing_level, 0);
              // Sex has two levels and the last one is the reference, so one column remains, the
              // one for level 1. Its name joins variable and level to "sex1".
              EXPECT_EQ(s.design.model_design->column_count, 2);  // one for sex, one for age
              EXPECT_EQ(std::string(s.design.parameter_names[0].text, static_cast<size_t>(s.design.parameter_names[0].length)),
                        "sex1");
            }),
            0);
  EXPECT_EQ(run("tolma data=lung; class sex / param=glm; model time*status(1) = sex age;", [](ProcedureState& s) {
              EXPECT_EQ(s.design.glm_coding, 1);
              // With GLM coding every level of sex keeps its column. In each row the two columns
              // add up to 1, so the design is not flagged as full rank.
              EXPECT_EQ(s.design.model_design->flags & kDesignFullRank, 0);
              EXPECT_EQ(s.design.model_design->column_count, 3);  // both levels of sex
            }),
            0);
}

// ---------------------------------------------------------------- options: values and defaults

TEST_F(ModelStatementTest, DefaultsOfAModelWithoutOptions) {
  EXPECT_EQ(run_lung("", [](ProcedureState& s) {
              EXPECT_EQ(s.settings.ties, kTiesBreslow);
              EXPECT_EQ(s.settings.selection, kSelectionNone);
              // The criteria are bits: 1 for ABSFCONV=, 2 for GCONV=, 4 for FCONV= and 8 for
              // XCONV=. Only the GCONV bit is set here, although ABSFCONV and XCONV already hold
              // default values. A value other than zero therefore does not mean that its criterion
              // is in use.
              EXPECT_EQ(s.settings.criteria, 2);  // GCONV alone
              EXPECT_EQ(s.settings.gconv, 1e-8);
              EXPECT_EQ(s.settings.absfconv, 1e-6);
              EXPECT_EQ(s.settings.xconv, 1e-3);
              EXPECT_EQ(s.settings.fconv, 0.0);
              EXPECT_EQ(s.settings.maxiter, 25);
              // -1 marks MAXITER= as not given. Zero cannot serve for that, because MAXITER=0 is a
              // legal request and is recorded as 0 in both fields.
              EXPECT_EQ(s.settings.maxiter_given, -1);
              EXPECT_EQ(s.settings.singular, 1e-12);
              EXPECT_EQ(s.settings.ridging, 1);
              EXPECT_EQ(s.settings.ridgeinit, 0.0);
              EXPECT_EQ(s.settings.halving_limit, 50);
              EXPECT_EQ(s.settings.plconv, 1e-4);
              // A default Wald test and one the user asked for have different values. Plain TYPE3
              // gives kTestWaldAsked, so the two must not be merged.
              EXPECT_EQ(s.settings.type3, kTestWaldDefault);
              EXPECT_EQ(s.settings.hierarchy, 1);
              EXPECT_EQ(s.settings.risklimits, 0);
              EXPECT_EQ(s.settings.risk_alpha, 0.05);
              // The switches are added up, so one comparison shows that all of them are off, given
              // that none is negative. When it fails, the sum does not say which one is on; look
              // at the fields one by one then.
              EXPECT_EQ(s.settings.nofit + s.settings.firth + s.settings.type1 + s.settings.itprint + s.settings.covb + s.settings.corrb + s.settings.details + s.settings.sequential +
                            s.settings.stopres + s.settings.discrete_direct + s.settings.class_table_alternate,
                        0);
              EXPECT_EQ(s.settings.include_count + s.settings.start_count + s.settings.stop_count + s.settings.maxstep + s.settings.best, 0);
              EXPECT_EQ(s.settings.slentry + s.settings.slstay, 0.0);
              EXPECT_EQ(s.fit.parameter_subset, nullptr);
              EXPECT_EQ(s.settings.competing_risks, 0);
            }),
            0);
  // Defaults must not be reported as if the user had given them: a model without options writes no
  // message about an unused option.
  EXPECT_TRUE(host_.messages().find(kCatalogueProcedure, kMessageOptionNotUsed).empty());
}

// Cases fill these members by position, so their order is part of every table below, and a new
// member belongs at the end. To reach `after`, a case has to write out everything before it, such
// as "0, 0, {}, \"\"" for no code, no message and no PROC options. An empty `check` is allowed and
// skipped.
struct OptionCase {
  std::string options;  // after "/" of the MODEL statement
  std::function<void(const ProcedureState&)> check;
  int32_t code = 0;
  // 0 means that no message is checked. A number with an empty message_texts demands the opposite
  // of the usual case, that the message is not written: "maxiter=2147483647" uses this to show
  // that the largest value is accepted without complaint.
  int32_t message = 0;               // a message that must be written, with these arguments
  std::vector<Texts> message_texts = {};
  std::string proc = "";             // options of the PROC statement
  std::string after = "";            // statements after MODEL
};

class ModelOptionTest : public ModelStatementTest {
 protected:
  // Runs each case on the lung model and checks its fields, its completion
  // code and the arguments of its message.
  void check_cases(const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
      host_.messages().clear();
      // An expectation inside a lambda that never runs cannot fail, so a case could pass without
      // testing anything. The flag records that the inspection took place, and it is set before
      // the check so that a failed ASSERT_ there does not hide it.
      bool inspected = false;
      const int32_t code = run_lung(
          c.options,
          [&](ProcedureState& s) {
            inspected = true;
            if (c.check) c.check(s);
          },
          c.proc, c.after);
      const std::string what = c.proc + " / " + c.options + " " + c.after;
      EXPECT_EQ(code, c.code) << what;
      // The inspection is demanded only for codes below kCodeStepEndsNow. For higher codes the
      // flag is not looked at, so a `check` in such a case would prove nothing by itself; these
      // cases rest on code and message.
      if (c.code < kCodeStepEndsNow) {
        EXPECT_TRUE(inspected) << what;
      }
      if (c.message != 0) {
        // The whole list is compared, so a second copy of the message, a missing one or a
        // different order fails the case. Messages with other numbers are not looked at.
        EXPECT_EQ(notes(c.message), c.message_texts) << what;
      }
    }
  }
};

// The macro takes one argument. Commas inside the parentheses of EXPECT_EQ are harmless, but a
// bare comma in the body, as in "int a, b;", would split it into two arguments and not compile.
// The lambda captures nothing, so a body can use `s` and constants but no local variable of the
// test.
#define CHECK(body) [](const ProcedureState& s) { body; }

TEST_F(ModelOptionTest, TiesAndTheDiscreteVariant) {
  // LOGISTIC is read as DISCRETE, and NOLOGSCALE adds the direct variant. With NOTRUNCATE the tie
  // method decides: BRESLOW keeps it with a message and code 0, while EFRON and EXACT switch it
  // off with a warning that names the method.
  check_cases({
      {"ties=breslow", CHECK(EXPECT_EQ(s.settings.ties, kTiesBreslow))},
      {"ties=efron", CHECK(EXPECT_EQ(s.settings.ties, kTiesEfron))},
      {"ties=discrete", CHECK(EXPECT_EQ(s.settings.ties, kTiesDiscrete); EXPECT_EQ(s.settings.discrete_direct, 0))},
      {"ties=logistic nologscale", CHECK(EXPECT_EQ(s.settings.ties, kTiesDiscrete); EXPECT_EQ(s.settings.discrete_direct, 1))},
      {"ties=exact", CHECK(EXPECT_EQ(s.settings.ties, kTiesExact))},
      // NOTRUNCATE keeps fractional frequencies only under BRESLOW.
      {"", CHECK(EXPECT_EQ(s.settings.notruncate, 1)), 0, kMessageNotruncateWithBreslow, {{}}, "", " freq inst / notruncate;"},
      {"ties=efron", CHECK(EXPECT_EQ(s.settings.notruncate, 0)), kCodeWarning, kMessageNotruncateTurnedOff, {{"EFRON"}}, "",
       " freq inst / notruncate;"},
      {"ties=exact", CHECK(EXPECT_EQ(s.settings.notruncate, 0)), kCodeWarning, kMessageNotruncateTurnedOff, {{"EXACT"}}, "",
       " freq inst / notrunc;"},
  });
}

TEST_F(ModelStatementTest, RegistryValueLogScaleNoMakesTheDiscreteMethodDirect) {
  // A registry value set by one case is still there for the next, so the case without a value has
  // to come first. The table also fixes the precedence: NOLOGSCALE makes the method direct even
  // when the registry says yes, and NO has no effect on a method other than DISCRETE.
  const struct {
    const char* value;   // null: no registry value
    const char* options;
    int32_t direct;
  } cases[] = {{nullptr, "ties=discrete", 0}, {"NO", "ties=discrete", 1}, {"yes", "ties=discrete", 0},
               {"yes", "ties=discrete nologscale", 1}, {"NO", "ties=efron", 0}};
  for (const auto& c : cases) {
    if (c.value != nullptr) host_.registry().set_text("\\PRODUCTS\\QUOR\\ROZEZE", "LOGSCALE", c.value);
    run_lung(c.options, [&](ProcedureState& s) {
      EXPECT_EQ(s.settings.discrete_direct, c.direct) << (c.value ? c.value : "none") << " " << c.options;
    });
  }
}

TEST_F(ModelOptionTest, ConvergenceAndFitControls) {
  // Naming a criterion replaces the default one: with ABSFCONV= alone, the mask is 1 and GCONV
  // falls from 1e-8 to 0. Two named criteria add their bits, 2 | 8 = 10 for GCONV= and XCONV=. A
  // criterion that is not named may keep its default value, as XCONV's 1e-3 does next to FCONV=,
  // but its bit stays off.
  check_cases({
      {"absfconv=1e-4", CHECK(EXPECT_EQ(s.settings.criteria, 1); EXPECT_EQ(s.settings.absfconv, 1e-4); EXPECT_EQ(s.settings.gconv, 0.0))},
      {"converge=1e-4", CHECK(EXPECT_EQ(s.settings.criteria, 1))},
      {"gconv=1e-6 xconv=1e-4",
       CHECK(EXPECT_EQ(s.settings.criteria, 2 | 8); EXPECT_EQ(s.settings.gconv, 1e-6); EXPECT_EQ(s.settings.xconv, 1e-4))},
      {"fconv=1e-5", CHECK(EXPECT_EQ(s.settings.criteria, 4); EXPECT_EQ(s.settings.fconv, 1e-5); EXPECT_EQ(s.settings.xconv, 1e-3))},
      {"convergeparm=0.01", CHECK(EXPECT_EQ(s.settings.criteria, 8); EXPECT_EQ(s.settings.xconv, 0.01))},
      {"maxiter=10", CHECK(EXPECT_EQ(s.settings.maxiter, 10); EXPECT_EQ(s.settings.maxiter_given, 10))},
      {"maxit=0", CHECK(EXPECT_EQ(s.settings.maxiter, 0); EXPECT_EQ(s.settings.maxiter_given, 0))},
      {"ridging=none", CHECK(EXPECT_EQ(s.settings.ridging, 0))},
      {"ridging=absolute ridgeinit=0.5", CHECK(EXPECT_EQ(s.settings.ridging, 2); EXPECT_EQ(s.settings.ridgeinit, 0.5))},
      {"halfmax=10", CHECK(EXPECT_EQ(s.settings.halving_limit, 10))},
      {"singular=1e-8", CHECK(EXPECT_EQ(s.settings.singular, 1e-8))},
  });
}

// Whole-number options are kept in 32-bit fields: a value beyond that range
// is refused before it is converted, naming the option and the value; the
// largest value that fits is kept.
TEST_F(ModelOptionTest, IntegerOptionsBeyondThirtyTwoBitsAreRefused) {
  const int32_t refused = kCodeStatementError;
  const int32_t message = kMessageOptionOutOfRange;
  // 2147483648 is one more than a 32-bit field holds, and the last case is exactly the largest
  // value, so the limit is tested from both sides. The options come from the MODEL, PROC,
  // HAZARDRATIO and ASSESS statements, since all of them have to refuse before converting.
  check_cases({
      {"maxiter=99999999999", {}, refused, message, {{"MAXITER=", "1e+11"}}},
      {"halfmax=2147483648", {}, refused, message, {{"HALFMAX=", "2.14748e+09"}}},
      {"selection=forward include=3000000000", {}, refused, message, {{"INCLUDE=", "3e+09"}}},
      {"", {}, refused, message, {{"XCBBCOUNT=", "1e+10"}}, " xcbbcount=10000000000"},
      {"", {}, refused, message, {{"PLMAXITER=", "5e+09"}}, "", " hazardratio age / plmaxiter=5000000000;"},
      {"", {}, refused, message, {{"NPATHS=", "3e+09"}}, "", " assess ph / npaths=3000000000;"},
      {"maxiter=2147483647", CHECK(EXPECT_EQ(s.settings.maxiter, 2147483647)), 0, message, {}},
  });
}

TEST_F(ModelOptionTest, OutputAndTestOptions) {
  // The TYPE3 tests are bits too, so SCORE and WALD together give both, and ALL gives three. The
  // likelihood ratio and score tests need the parameter subset, which is why it exists for them
  // and is null once COVS has reduced the request to Wald. Which message is written then depends
  // on the request: LR alone, SCORE alone, or both, with ALL counted as both.
  check_cases({
      {"itprint covb corrb",
       CHECK(EXPECT_EQ(s.settings.itprint + s.settings.covb + s.settings.corrb, 3); ASSERT_NE(s.fit.iteration_history, nullptr);
             EXPECT_EQ(s.fit.iteration_history->row, nullptr))},
      // Under NOPRINT no iteration history is kept.
      {"itprint", CHECK(EXPECT_EQ(s.settings.itprint, 1); EXPECT_EQ(s.fit.iteration_history, nullptr)), 0, 0, {}, " noprint"},
      // The selection options are kept, with a warning that no selection
      // uses them.
      {"details sequential stopres",
       CHECK(EXPECT_EQ(s.settings.details, 1); EXPECT_EQ(s.settings.sequential, 1); EXPECT_EQ(s.settings.stopres, 1)), kCodeWarning,
       kMessageOptionNotUsed, {{"DETAILS", "NONE"}, {"SEQUENTIAL", "NONE"}, {"STOPRES", "NONE"}}},
      {"selection=forward seq hierarchy=multiple", CHECK(EXPECT_EQ(s.settings.sequential, 0); EXPECT_EQ(s.settings.hierarchy, 3)), 0,
       kMessageSequentialWithMultiple, {{"MULTIPLE"}}},
      {"selection=backward seq hier=mc", CHECK(EXPECT_EQ(s.settings.sequential, 0); EXPECT_EQ(s.settings.hierarchy, 4)), 0,
       kMessageSequentialWithMultiple, {{"MULTIPLECLASS"}}},
      {"hierarchy=singleclass", CHECK(EXPECT_EQ(s.settings.hierarchy, 2))},
      {"hierarchy=none", CHECK(EXPECT_EQ(s.settings.hierarchy, 0))},
      {"nodummyprint", CHECK(EXPECT_EQ(s.settings.class_table_alternate, 1))},
      {"type1", CHECK(EXPECT_EQ(s.settings.type1, 1); ASSERT_NE(s.fit.type1_work, nullptr);
                      EXPECT_NE(s.fit.type1_work->log_likelihoods, nullptr))},
      {"type3", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked))},
      {"type3(none)", CHECK(EXPECT_EQ(s.settings.type3, 0))},
      {"type3(wald)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked))},
      {"type3(lr)", CHECK(EXPECT_EQ(s.settings.type3, kTestLikelihoodRatio); EXPECT_NE(s.fit.parameter_subset, nullptr))},
      {"type3(score wald)",
       CHECK(EXPECT_EQ(s.settings.type3, kTestScore | kTestWaldAsked); EXPECT_NE(s.fit.parameter_subset, nullptr))},
      {"type3(all)", CHECK(EXPECT_EQ(s.settings.type3, kTestLikelihoodRatio | kTestScore | kTestWaldAsked))},
      // With the robust covariance the refit tests are dropped; TYPE3 asks
      // for Wald tests.
      {"type3(lr)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked); EXPECT_EQ(s.fit.parameter_subset, nullptr)), 0,
       kMessageType3LrWithCovs, {{}}, " covs"},
      {"type3(score)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageType3ScoreWithCovs, {{}}, " covs"},
      {"type3(lr score)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageType3RefitsWithCovs, {{}}, " covs"},
      {"type3(all)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageType3RefitsWithCovs, {{}}, " covs"},
  });
}

TEST_F(ModelOptionTest, RiskLimitsProfileSettingsAndAlpha) {
  // RISKLIMITS holds 1 for Wald limits, 2 for profile limits and 3 for both. ALPHA= is kept
  // between 0.0001 and 0.9999: 1 is lowered and 0.00005 raised, each with a warning, while 0.0001
  // itself passes silently. An ALPHA=0 from the PROC statement is raised only if limits are
  // requested; otherwise it stays 0 and nothing is written.
  check_cases({
      {"risklimits", CHECK(EXPECT_EQ(s.settings.risklimits, 1))},
      {"rl=pl", CHECK(EXPECT_EQ(s.settings.risklimits, 2); EXPECT_EQ(s.settings.plconv, 1e-4))},
      {"risklimit=both plconv=1e-3", CHECK(EXPECT_EQ(s.settings.risklimits, 3); EXPECT_EQ(s.settings.plconv, 1e-3))},
      {"risklimits=wald plconv=1e-3", CHECK(EXPECT_EQ(s.settings.plconv, 0.0)), 0, kMessagePlconvWithoutProfileLimits, {{}}},
      {"risklimits=pl plconv=0", {}, kCodeStatementError, kMessagePlconvNotPositive, {{"0"}}},
      {"risklimits alpha=0.1", CHECK(EXPECT_EQ(s.settings.risk_alpha, 0.1))},
      {"risklimits alpha=1", CHECK(EXPECT_EQ(s.settings.risk_alpha, 0.9999)), kCodeWarning, kMessageAlphaAboveHighest, {{}}},
      {"risklimits alpha=0.00005", CHECK(EXPECT_EQ(s.settings.risk_alpha, 1e-4)), kCodeWarning, kMessageAlphaBelowLowest,
       {{}}},
      {"risklimits alpha=0.0001", CHECK(EXPECT_EQ(s.settings.risk_alpha, 1e-4))},
      {"alpha=0.5", CHECK(EXPECT_EQ(s.settings.risk_alpha, 0.5); EXPECT_EQ(s.settings.risklimits, 0)), kCodeWarning,
       kMessageAlphaWithoutRiskLimits, {{}}},
      // The PROC statement's ALPHA= is the default; 0 has no limits.
      {"risklimits", CHECK(EXPECT_EQ(s.settings.risk_alpha, 0.1)), 0, 0, {}, " alpha=0.1"},
      {"risklimits=pl", CHECK(EXPECT_EQ(s.settings.risk_alpha, 1e-4)), kCodeWarning, kMessageAlphaRaised,
       {{"MODEL", "0.0001"}}, " alpha=0"},
      {"", CHECK(EXPECT_EQ(s.settings.risk_alpha, 0.0)), 0, 0, {}, " alpha=0"},
  });
}

TEST_F(ModelOptionTest, SelectionMethodsAndTheirSettings) {
  // The counts follow from the three effects of the lung model. FORWARD may go up to 3, BACKWARD
  // starts from 3 and STEPWISE gets 6 steps. INCLUDE=5 and START=9 are cut to 3 with a note and
  // code 0. Options that the method does not use give a warning, and those messages come in the
  // order of processing, not of writing: "covb details rl" reports COVB, RISKLIMITS, DETAILS.
  check_cases({
      {"selection=forward",
       CHECK(EXPECT_EQ(s.settings.selection, kSelectionForward); EXPECT_EQ(s.settings.include_count, 0); EXPECT_EQ(s.settings.start_count, 0);
             EXPECT_EQ(s.settings.stop_count, 3); EXPECT_EQ(s.settings.slentry, 0.05); EXPECT_EQ(s.settings.slstay, 0.0);
             EXPECT_EQ(s.settings.maxstep, 0))},
      {"selection=f sle=0.1 stop=2", CHECK(EXPECT_EQ(s.settings.slentry, 0.1); EXPECT_EQ(s.settings.stop_count, 2))},
      {"selection=backward",
       CHECK(EXPECT_EQ(s.settings.selection, kSelectionBackward); EXPECT_EQ(s.settings.start_count, 3); EXPECT_EQ(s.settings.stop_count, 0);
             EXPECT_EQ(s.settings.slstay, 0.05); EXPECT_EQ(s.settings.slentry, 0.0))},
      {"selection=stepwise stopres",
       CHECK(EXPECT_EQ(s.settings.selection, kSelectionStepwise); EXPECT_EQ(s.settings.maxstep, 6); EXPECT_EQ(s.settings.slentry, 0.05);
             EXPECT_EQ(s.settings.slstay, 0.05); EXPECT_EQ(s.settings.stopres, 0); EXPECT_EQ(s.settings.stop_count, 0)),
       kCodeWarning, kMessageOptionNotUsed, {{"STOPRES", "STEPWISE"}}},
      {"selection=sw maxstep=4 sls=0.2", CHECK(EXPECT_EQ(s.settings.maxstep, 4); EXPECT_EQ(s.settings.slstay, 0.2))},
      {"selection=score",
       CHECK(EXPECT_EQ(s.settings.selection, kSelectionScore); EXPECT_EQ(s.settings.start_count, 1); EXPECT_EQ(s.settings.stop_count, 3);
             EXPECT_EQ(s.settings.best, 0))},
      {"selection=score best=2 start=2", CHECK(EXPECT_EQ(s.settings.best, 2); EXPECT_EQ(s.settings.start_count, 2))},
      {"selection=forward include=5", CHECK(EXPECT_EQ(s.settings.include_count, 3)), 0, kMessageIncludeAboveEffects,
       {{"3", "3"}}},
      {"selection=backward start=9", CHECK(EXPECT_EQ(s.settings.start_count, 3)), 0, kMessageStartAboveEffects,
       {{"3", "3"}}},
      {"selection=forward slstay=0.1 maxstep=2 best=1", {}, kCodeWarning, kMessageOptionNotUsed,
       {{"SLSTAY=", "FORWARD"}, {"MAXSTEP=", "FORWARD"}, {"BEST=", "FORWARD"}}},
      {"selection=backward sle=0.1", {}, kCodeWarning, kMessageOptionNotUsed, {{"SLENTRY=", "BACKWARD"}}},
      {"selection=score covb details rl", {}, kCodeWarning, kMessageOptionNotUsed,
       {{"COVB=", "SCORE"}, {"RISKLIMITS", "SCORE"}, {"DETAILS", "SCORE"}}},
      {"include=1 details", CHECK(EXPECT_EQ(s.settings.include_count, 0)), kCodeWarning, kMessageOptionNotUsed,
       {{"INCLUDE=", "NONE"}, {"DETAILS", "NONE"}}},
      {"selection=none", CHECK(EXPECT_EQ(s.settings.selection, kSelectionNone))},
      {"type1 selection=forward", CHECK(EXPECT_EQ(s.settings.type1, 0)), 0, kMessageType1WithSelection, {{}}},
      // SELECTION=SCORE fits no single model: TEST statements are dropped
      // and the statements that need the fit are noted.
      {"selection=score", CHECK(EXPECT_EQ(s.settings.test_requests[0], nullptr)), kCodeWarning,
       kMessageTestWithScoreSelection, {{}}, "", " test age=0;"},
      {"selection=score", {}, kCodeWarning, kMessageNotWithScoreSelection, {{"OUTEST"}, {"OUTPUT"}}, " outest=est",
       " output out=o xbeta=xb;"},
      {"selection=score", {}, kCodeWarning, kMessageNotWithScoreSelection, {{"BASELINE"}}, "",
       " baseline out=b survival=s;"},
  });
}

TEST_F(ModelOptionTest, NofitReadsNoFitOption) {
  // NOFIT clears the fit settings, even those given in the same statement: GCONV=1e-4 ends as 0
  // and no selection is kept. One note covers them all and the code stays 0. TIES= and the
  // SINGULAR= default are left alone.
  check_cases({
      {"nofit selection=forward type3(lr) ties=efron gconv=1e-4 risklimits",
       CHECK(EXPECT_EQ(s.settings.nofit, 1); EXPECT_EQ(s.settings.selection, kSelectionNone); EXPECT_EQ(s.settings.type3, 0);
             EXPECT_EQ(s.settings.criteria, 0); EXPECT_EQ(s.settings.gconv, 0.0); EXPECT_EQ(s.settings.maxiter, 0); EXPECT_EQ(s.settings.risklimits, 0);
             EXPECT_EQ(s.settings.ties, kTiesEfron); EXPECT_EQ(s.settings.singular, 1e-12)),
       0, kMessageNofitNote, {{}}},
  });
}

TEST_F(ModelOptionTest, FirthAndItsRefusals) {
  // For the selection conflict the option's presence counts, not its value: SELECTION=NONE is
  // refused together with FIRTH although it selects nothing. That refusal has a completion code of
  // its own, unlike the other three.
  check_cases({
      {"firth", CHECK(EXPECT_EQ(s.settings.firth, 1))},
      {"firth ties=efron", {}, kCodeStatementError, kMessageFirthNeedsBreslow, {{}}},
      {"firth selection=none", {}, kCodeSetupFailure, kMessageSelectionWithFirth, {{}}},
      {"firth", {}, kCodeStatementError, kMessageFirthWithCovs, {{}}, " covs"},
  });
  // run_lung has its effects built in, so the model without any is written out here. FIRTH turns
  // an empty model, otherwise just a note, into an error.
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = / firth;"), kCodeStatementError);
  EXPECT_EQ(notes(kMessageFirthWithoutColumns).size(), 1u);
}

TEST_F(ModelOptionTest, EventCodeConflicts) {
  // The lung model censors at status 1, so EVENTCODE=1 would make one value both censored and the
  // event of interest, and it is refused. EVENTCODE=2 is the usable code. Options that do not fit
  // are mostly dropped with a note and code 0, and TIES= falls back to BRESLOW, but FIRTH is an
  // error.
  check_cases({
      {"eventcode=2",
       CHECK(EXPECT_EQ(s.settings.competing_risks, 1); EXPECT_EQ(s.settings.event_code, 2.0); EXPECT_EQ(s.settings.use_engine_bridge, 0);
             EXPECT_EQ(s.settings.exponential_censoring_weights, 0))},
      {"failcode(fg(breslow))=2", CHECK(EXPECT_EQ(s.settings.exponential_censoring_weights, 1))},
      {"eventcode(gray(km))=2", CHECK(EXPECT_EQ(s.settings.exponential_censoring_weights, 0))},
      {"eventcode=1", {}, kCodeStatementError, kMessageEventCodeIsCensoring, {{}}},
      {"eventcode=2 ties=efron", CHECK(EXPECT_EQ(s.settings.ties, kTiesBreslow)), 0, kMessageIgnoredUnderEventcode,
       {{"TIES=", "MODEL"}}},
      {"eventcode=2 nofit", CHECK(EXPECT_EQ(s.settings.nofit, 0)), 0, kMessageIgnoredUnderEventcode, {{"NOFIT", "MODEL"}}},
      {"eventcode=2 type1", CHECK(EXPECT_EQ(s.settings.type1, 0)), 0, kMessageIgnoredUnderEventcode, {{"TYPE1", "MODEL"}}},
      {"eventcode=2 firth", {}, kCodeStatementError, kMessageRefusedOptionUnderEventcode, {{"FIRTH", "MODEL"}}},
      // Profiles of the weighted likelihood give no valid limits: Wald's stay.
      {"eventcode=2 risklimits=pl", CHECK(EXPECT_EQ(s.settings.risklimits, kRiskLimitsWald)), 0, kMessageIgnoredUnderEventcode,
       {{"RISKLIMIT=PL", "MODEL"}}},
      {"eventcode=2 type3(lr)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageIgnoredUnderEventcode,
       {{"TYPE3(LR)", "MODEL"}}},
      {"eventcode=2 type3(all)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageType3AllUnderEventcode, {{}}},
      {"eventcode=2 selection=forward", CHECK(EXPECT_EQ(s.settings.selection, kSelectionNone)), 0,
       kMessageIgnoredUnderEventcode, {{"SELECTION=", "MODEL"}}},
  });
}

TEST_F(ModelOptionTest, BayesDropsWhatItDoesNotReport) {
  // The hierarchy ends as 0 under BAYES, which is below its usual default of 1, so it is cleared
  // whether given or not. The message is written only for options the user gave, which is what the
  // last case separates. The GCONV bit survives.
  check_cases({
      {"selection=forward nofit", CHECK(EXPECT_EQ(s.settings.selection, kSelectionNone); EXPECT_EQ(s.settings.nofit, 0)), 0,
       kMessageIgnoredUnderBayesOption, {{"NOFIT"}, {"SELECTION="}}, "", " bayes;"},
      {"details covb rl=pl plconv=1e-3 type1 hierarchy=multiple",
       CHECK(EXPECT_EQ(s.settings.details + s.settings.covb + s.settings.risklimits + s.settings.type1 + s.settings.hierarchy, 0); EXPECT_EQ(s.settings.plconv, 0.0)),
       kCodeWarning,
       kMessageIgnoredUnderBayesOption,
       {{"DETAILS"}, {"HIERARCHY="}, {"COVB"}, {"RISKLIMITS"}, {"PLCONV="}, {"TYPE1="}},
       "", " bayes;"},
      // Without any of them given, the defaults that do not apply are cleared
      // silently.
      {"", CHECK(EXPECT_EQ(s.settings.hierarchy, 0); EXPECT_EQ(s.settings.plconv, 0.0); EXPECT_EQ(s.settings.criteria, 2)), 0, 0, {}, "",
       " bayes;"},
  });
}

TEST_F(ModelOptionTest, RandomDropsWhatTheFrailtyFitDoesNotUse) {
  // Tests that need refits come back as Wald tests, and profile limits as Wald limits: BOTH and PL
  // each end as 1, PL with a message of its own. RIDGING=NONE is different: its message is
  // written, yet the setting keeps the user's 0.
  check_cases({
      {"selection=forward", CHECK(EXPECT_EQ(s.settings.selection, kSelectionNone)), 0, kMessageIgnoredWithRandomOption,
       {{"SELECTION=", "MODEL"}}, "", " random inst;"},
      {"type3(lr)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageIgnoredWithRandomOption,
       {{"TYPE3(LR)", "MODEL"}}, "", " random inst;"},
      {"type3(all)", CHECK(EXPECT_EQ(s.settings.type3, kTestWaldAsked)), 0, kMessageType3AllWithRandom, {{}}, "",
       " random inst;"},
      {"nofit", CHECK(EXPECT_EQ(s.settings.nofit, 0)), 0, kMessageIgnoredWithRandomOption, {{"NOFIT", "MODEL"}}, "",
       " random inst;"},
      {"firth sequential type1 plconv=1e-3 rl=both",
       CHECK(EXPECT_EQ(s.settings.firth + s.settings.sequential + s.settings.type1, 0); EXPECT_EQ(s.settings.plconv, 0.0); EXPECT_EQ(s.settings.risklimits, 1)),
       kCodeWarning, kMessageIgnoredWithRandomOption,
       {{"FIRTH", "MODEL"}, {"SEQUENTIAL", "MODEL"}, {"PLCONV=", "MODEL"}, {"TYPE1", "MODEL"}}, "", " random inst;"},
      {"rl=pl", CHECK(EXPECT_EQ(s.settings.risklimits, 1)), 0, kMessageProfileLimitsWithRandom, {{}}, "", " random inst;"},
      {"ridging=none gconv=1e-4", CHECK(EXPECT_EQ(s.settings.ridging, 0)), 0, kMessageFitControlWithRandom,
       {{"RIDGING="}, {"GCONV="}}, "", " random inst;"},
      {"itprint", {}, 0, kMessageItprintWithRandom, {{}}, "", " random inst;"},
  });
  // The RANDOM statement is handled by a double here, so this checks that the step really reached
  // it. Without it the cases would show only what the MODEL statement does when RANDOM is present.
  EXPECT_TRUE(subsystem_script().called("process_random_statement"));
}

// ---------------------------------------------------------------- effect selection

TEST_F(ModelStatementTest, SelectionMarksEffectsAndFollowsTheHierarchy) {
  // Effect 2 (age*sex) contains effects 0 and 1.
  int32_t container = 2;
  // The double below captures this vector and `container` by reference and hands out a pointer to
  // the vector's elements. Assigning new values later is therefore enough to change its answer,
  // and the vector has to stay alive for as long as steps run with it.
  std::vector<int32_t> contains = {0, 1};
  EffectHierarchyRequest seen{};
  subsystem_script().hierarchy = [&](EffectHierarchyRequest* r) {
    // The request is copied before the answer is filled in, so `seen` keeps the modes as the MODEL
    // statement passed them. The relations are stored under the containing effect: entry 2 lists
    // effects 0 and 1.
    seen = *r;
    r->contained_counts[container] = static_cast<int32_t>(contains.size());
    r->contained_lists[container] = contains.data();
    return 0;
  };
  const std::string model = "tolma data=lung; model time*status(1) = age sex age*sex / ";
  EXPECT_EQ(run(model + "selection=forward include=1 start=2", [](ProcedureState& s) {
              // There is one character for each effect, with no reliance on a terminator.
              // INCLUDE=1 covers the first effect, which gets '0'; START=2 covers the first two,
              // so the second gets '1'; the third is in neither group and gets '2'.
              EXPECT_EQ(std::string(s.fit.effect_status, 3), "012");
              ASSERT_NE(s.fit.containment, nullptr);
              EXPECT_EQ(s.fit.containment[2].count, 2);  // contained in effect 2
              // Effect 2 has a further entry, offset by the effect count of 3. It is empty for
              // age*sex, so the two entries must not be mixed up. The offset changes with the
              // number of effects.
              EXPECT_EQ(s.fit.containment[3 + 2].count, 0);
            }),
            0);
  // The mode follows the hierarchy rule, not the selection method: it is 1 under the default rule
  // and 2 under SINGLECLASS below. The second mode is set for the first of these and 0 for the
  // other.
  EXPECT_EQ(seen.mode, 1);
  EXPECT_EQ(seen.second_mode, kHierarchyGeneralAlways);
  EXPECT_EQ(run(model + "selection=backward hierarchy=singleclass"), 0);
  EXPECT_EQ(seen.mode, 2);
  EXPECT_EQ(seen.second_mode, 0);

  // Keeping age*sex from the start without age and sex breaks the rule.
  container = 0;
  // The model now lists age*sex first, so effect 0 contains effects 1 and 2. INCLUDE=1 or START=1
  // then takes in the crossing alone, which the rule forbids. In the model above the main effects
  // came first, and the same kind of request was accepted.
  contains = {1, 2};
  host_.messages().clear();
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = age*sex age sex / selection=stepwise include=1"),
            kCodeSetupFailure);
  EXPECT_EQ(notes(kMessageIncludeBreaksHierarchy), std::vector<Texts>{{"1"}});
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = age*sex age sex / selection=forward start=1"),
            kCodeSetupFailure);
  EXPECT_EQ(notes(kMessageStartBreaksHierarchy), std::vector<Texts>{{"1"}});
  // Without a hierarchy rule the relations are not checked.
  EXPECT_EQ(run("tolma data=lung; model time*status(1) = age*sex age sex / selection=forward start=1 hier=none"),
            0);
  // A failed build is never taken for no relations.
  subsystem_script().hierarchy = [](EffectHierarchyRequest*) { return -2; };
  // The double now reports failure and fills in no relations. Had the return value been ignored,
  // this model would look as if no effect contained another and the selection would run without
  // its rule.
  EXPECT_EQ(run(model + "selection=forward"), kCodeSetupFailure);
}

TEST_F(ModelStatementTest, EffectNameWidthMakesRoomForSetsUnderMultipleRules) {
  // The longest effect name is the crossing with 7 characters, such as "sex*age". The two MULTIPLE
  // rules need two more, which makes 9, and SINGLE stays at 7. The statement has no SELECTION=, so
  // the rule alone decides the width.
  for (const char* rule : {"multiple", "multipleclass", "single"}) {
    run(std::string("tolma data=lung; model time*status(1) = age sex*age / hierarchy=") + rule,
        [&](ProcedureState& s) {
          const bool sets = std::string(rule) != "single";
          EXPECT_EQ(s.design.effect_name_width, 7 + (sets ? 2 : 0)) << rule;
        });
  }
}

}  // namespace
