// The host parse of a step through the module's grammar: syntax errors,
// bounds, variable lists, the effect-syntax actions, programming statements,
// the statement-order rules, the DEBUG switches and the termination handler.
#include <gmock/gmock.h>

#include <cstring>

#include "frontend/ground/completion_code.h"
#include "frontend/ground/messages.h"
#include "frontend/statements/parse_callbacks.h"
#include "frontend/statements/statement_parse.h"
#include "grammar_descriptor.h"
#include "host/host_entries.h"
#include "statements/parser_services.h"
#include "step/step_termination.h"
#include "statement_parse_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr char kModel[] = " MODEL time*status(0) = age;";

TEST_F(StatementParseTest, UnknownOptionIsASyntaxErrorWithPlaceAndExpectation) {
  EXPECT_EQ(parse("TOLMA DATA=lung\n  NOPRINT FOO;" + std::string(kModel)), kCodeSetupFailure);
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("Line 2, column 11"));
  EXPECT_THAT(log, HasSubstr("found \"FOO\""));
  EXPECT_THAT(log, HasSubstr("expected one of"));
  EXPECT_THAT(log, HasSubstr("\"ALPHA\""));
  EXPECT_THAT(log, HasSubstr("\";\""));
}

TEST_F(StatementParseTest, ProgramStepTextKeepsItsLinesAndColumns) {
  // As a program file hands a step over: from the end of the statement
  // before it, with its PROC word.
  EXPECT_EQ(parse("\n  proc tolma data=lung foo;\n  model time = age;", 5), kCodeSetupFailure);
  EXPECT_THAT(log_text(), HasSubstr("Line 5, column 24: syntax error: found \"foo\""));
}

TEST_F(StatementParseTest, MissingPieceNamesWhatWasExpected) {
  EXPECT_EQ(parse("TOLMA DATA=lung; MODEL = age;"), kCodeSetupFailure);
  EXPECT_THAT(log_text(), HasSubstr("found \"=\"; expected one of \"(\", \"[\", a name"));
  EXPECT_EQ(parse("TOLMA DATA=lung; MODEL time*status(0) age;"), kCodeSetupFailure);
  EXPECT_THAT(log_text(), HasSubstr("found \"age\"; expected"));
}

// The words a syntax error names are those that can follow at that point
// of the statement: read off the parse, not every word that can follow the
// rule anywhere (this listed 228 words, the PROC options among them).
TEST_F(StatementParseTest, ExpectedWordsAreThoseThatCanFollowThere) {
  struct Case {
    const char* step;
    const char* message;
  } cases[] = {
      {"TOLMA DATA=lung; MODEL time*status(1 = age;",
       "found \"=\"; expected one of \",\", \"-\", \"+\", \")\", an integer, a number, \"TO\"."},
      // Keywords before their alternative spellings.
      {"TOLMA DATA=lung; MODEL time*status(1) = age / TIES=FOO;",
       "found \"FOO\"; expected one of \"BRESLOW\", \"EFRON\", \"DISCRETE\", \"EXACT\", \"LOGISTIC\"."},
      // At most eight, then "...".
      {"TOLMA DATA=lung FOO;",
       "found \"FOO\"; expected one of \";\", \"DATA\", \"INEST\", \"OUTEST\", \"ALPHA\", \"NAMELEN\", \"TAU\", "
       "\"NOPRINT\", ...."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.step), kCodeSetupFailure) << c.step;
    EXPECT_THAT(log_text(), HasSubstr(c.message)) << c.step;
  }
}

// A fault of the PROC statement is reported once: the variable lists after
// it are not looked up in the data set it failed to open.
TEST_F(StatementParseTest, AFaultyProcStatementGivesOneError) {
  EXPECT_EQ(parse("TOLMA DATA=lung FOO;\n MODEL time*status(0) = age;\n BY sex;"), kCodeSetupFailure);
  EXPECT_EQ(record()->parse_error_count, 1);
  EXPECT_THAT(log_text(), Not(HasSubstr("DATA=")));
}

// Without DATA= the parse only checks the syntax and the procedure refuses
// the step for the missing data set, with or without a MODEL statement.
TEST_F(StatementParseTest, AStepWithoutDataIsRefusedAsUnusableInput) {
  for (const char* step : {"TOLMA;", "TOLMA; MODEL time*status(0) = age; BY sex;"}) {
    EXPECT_EQ(parse(step), kCodeUnusableInput) << step;
    EXPECT_EQ(record()->parse_error_count, 0) << step;
    EXPECT_TRUE(has_message(kCatalogueProcedure, kMessageNoInputData)) << step;
  }
  EXPECT_EQ(parse("TOLMA; MODEL time*status(0) = age FOO=;"), kCodeSetupFailure);
}

// A misspelt statement is not taken for a programming statement; an
// unknown word that can begin one still is (the procedure refuses some).
TEST_F(StatementParseTest, AnUnknownStatementWordIsASyntaxErrorAtItsPlace) {
  EXPECT_EQ(parse("TOLMA DATA=lung;\n  modle time*status(1) = age;" + std::string(kModel)), kCodeSetupFailure);
  EXPECT_THAT(log_text(), HasSubstr("Line 2, column 3: syntax error: \"modle\" is not a statement of PROC TOLMA"));
  for (const char* program : {" x = age;", " x(1) = 2;", " n + 1;", " here: x = 1;", " 'my x'n = 1;"}) {
    EXPECT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) + program), 0) << program << log_text();
    EXPECT_EQ(statement("TOLMA")->next->next->kind, kStatementProgram) << program;
  }
}

// A word that the statement takes as a keyword where it stands is that
// keyword; right after "=" the name comes first: a keyword option that
// would leave the value empty there (NOMEANS, CIF, DIRADJ, CUMHAZ) is read
// as the value's name, unless the name's reading fails and the keyword's
// goes on. A name literal is a name anywhere.
TEST_F(StatementParseTest, AKeywordStandsAsANameWhereOnlyANameFits) {
  ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) +
                  " BASELINE OUT=b CUMHAZ=cumhaz survival=survival s2 SURVIVAL=s3 'lower'n NOMEANS;"
                  " OUTPUT OUT=o resmart=resmart;"),
            0)
      << log_text();
  EXPECT_THAT(slot_texts(slot("BASELINE", 16)), ElementsAre("cumhaz"));
  EXPECT_THAT(slot_texts(slot("BASELINE", 6)), ElementsAre("survival", "s2", "s3", "lower"));
  EXPECT_NE(statement("BASELINE")->flags[0] & 0x40, 0);  // NOMEANS stays the option
  EXPECT_THAT(slot_texts(slot("OUTPUT", 8)), ElementsAre("resmart"));

  ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) +
                  " BASELINE OUT=b XBETA=nomeans SURVIVAL=cif s2 STDERR=diradj CIF= STDCIF=sc;"),
            0)
      << log_text();
  EXPECT_THAT(slot_texts(slot("BASELINE", 3)), ElementsAre("nomeans"));
  EXPECT_THAT(slot_texts(slot("BASELINE", 6)), ElementsAre("cif", "s2"));
  EXPECT_THAT(slot_texts(slot("BASELINE", 7)), ElementsAre("diradj"));
  EXPECT_THAT(slot_texts(slot("BASELINE", 33)), ElementsAre("sc"));
  // NOMEANS 0x40, DIRADJ 0x08 stay unset; the one CIF is the keyword.
  EXPECT_EQ(statement("BASELINE")->flags[0], 0x04);
  struct Case {
    const char* statement;
    const char* message;
  } refused[] = {
      {" BASELINE OUT=b SURVIVAL=s LOWER 0.5;", "found \"0.5\"; expected \"=\"."},
      // LOWER was taken for a second name of SURVIVAL= and dropped.
      {" BASELINE OUT=b SURVIVAL=s LOWER;", "found \";\"; expected \"=\"."},
      {" OUTPUT OUT=o XBETA=xb ORDER=;", "found \";\"; expected one of \"DATA\", \"SORTED\"."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) + c.statement), kCodeSetupFailure) << c.statement;
    EXPECT_THAT(log_text(), HasSubstr(c.message)) << c.statement;
  }
}

TEST_F(StatementParseTest, AnOpenQuoteNamesItsLineAndColumn) {
  EXPECT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) + "\n\n  TEST 'open age=0;\n", 1), kCodeSetupFailure);
  EXPECT_THAT(log_text(), HasSubstr("Line 3, column 8: syntax error: a quoted string is not closed."));
}

// A name literal stands for the name it quotes wherever a name may.
TEST_F(StatementParseTest, NameLiteralsAreNames) {
  ASSERT_EQ(parse("TOLMA DATA=lung; BY 'sex'n; MODEL time*status(0) = 'age'n; ID 'X1'N x2;"), 0) << log_text();
  EXPECT_THAT(slot_integers(slot("TOLMA", 0)), ElementsAre(4));
  EXPECT_THAT(slot_integers(slot("TOLMA", 27)), ElementsAre(5, 6));
  bool handed_over = false;
  for (const RecordedEffectAction& a : effect_actions_) handed_over |= a.code == 1 && a.token == "age";
  EXPECT_TRUE(handed_over);
}

TEST_F(StatementParseTest, EveryStatementWithAnErrorIsReported) {
  EXPECT_EQ(parse("TOLMA DATA=lung; BY sex,;\nMODEL time*status(0) = age / TIES=NEWTON;"), kCodeSetupFailure);
  EXPECT_EQ(record()->parse_error_count, 2);
  EXPECT_THAT(log_text(), HasSubstr("Line 2, column 35"));
}

TEST_F(StatementParseTest, NumbersOutsideTheirBoundsAreRefused) {
  struct Case {
    const char* option;
    bool accepted;
  } cases[] = {{"NAMELEN=19", false}, {"NAMELEN=201", false}, {"NAMELEN=20", true},
               {"NAMELEN=200", true}, {"ALPHA=1.5", false},   {"ALPHA=0", true}};
  for (const Case& c : cases) {
    int32_t code = parse(std::string("TOLMA DATA=lung ") + c.option + ";" + kModel);
    EXPECT_EQ(code, c.accepted ? 0 : kCodeSetupFailure) << c.option;
    if (!c.accepted) {
      EXPECT_THAT(log_text(), HasSubstr("out of range")) << c.option;
    }
  }
  parse("TOLMA DATA=lung NAMELEN=20;" + std::string(kModel));
  EXPECT_EQ(slot("TOLMA", 29).value.number, 20);
}

// A list code is kept as a 32-bit integer: a value beyond that range is
// refused before it is converted.
TEST_F(StatementParseTest, ListCodesBeyondThirtyTwoBitsAreRefused) {
  for (const char* value : {"2147483648", "99999999999"}) {
    EXPECT_EQ(parse(std::string("TOLMA DATA=lung; CLASS sex / CPREFIX=") + value + ";" + kModel), kCodeSetupFailure);
    EXPECT_THAT(log_text(), HasSubstr("of CPREFIX= is out of range")) << value;
  }
  ASSERT_EQ(parse("TOLMA DATA=lung; CLASS sex / CPREFIX=2147483647;" + std::string(kModel)), 0) << log_text();
  EXPECT_EQ(slot_integers(slot("TOLMA", 18)), std::vector<int32_t>{2147483647});
}

TEST_F(StatementParseTest, VariableListsExpandRangesAndPrefixes) {
  // Variables of the fixture: time status age sex x1-x5 ph_ecog meal_cal
  // wt_loss inst_name start stop, numbered from 1.
  struct Case {
    const char* list;
    std::vector<int32_t> numbers;
  } cases[] = {
      {"sex age", {4, 3}},
      {"x2-x4", {6, 7, 8}},
      {"x:", {5, 6, 7, 8, 9}},
      {"age--x1", {3, 4, 5}},
      {"x5-numeric-inst_name", {9, 10, 11, 12}},
      {"x5-character-inst_name", {13}},
      {"age age x1-x2 x1", {3, 5, 6}},
      // A variable after DESCENDING is listed as minus its number; every
      // variable of a range after it is.
      {"descending sex age", {-4, 3}},
      {"sex desc x2-x4 x5", {4, -6, -7, -8, 9}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parse(std::string("TOLMA DATA=lung; BY ") + c.list + ";" + kModel), 0) << c.list << log_text();
    EXPECT_EQ(slot_integers(slot("TOLMA", 0)), c.numbers) << c.list;
  }
  // DESCENDING with no variable after it is read as a variable's name.
  for (const char* bad : {"x4-x2", "x1-x9", "nope", "zz:", "x1-age", "sex descending"}) {
    EXPECT_EQ(parse(std::string("TOLMA DATA=lung; BY ") + bad + ";" + kModel), kCodeSetupFailure) << bad;
  }
}

TEST_F(StatementParseTest, RangeServiceExpandsAgainstTheInputDataSet) {
  ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel)), 0);
  OptionSlot list{};
  EXPECT_EQ(host_parser_lookup_name(record()->input_data, &list, 3, 0, "x2", 2, "x4", 2, kRangeNumbered), 0);
  EXPECT_THAT(slot_integers(list), ElementsAre(6, 7, 8));
  OptionSlot names{};
  EXPECT_EQ(host_parser_lookup_name(nullptr, &names, 7, 0, "b08", 3, "b11", 3, kRangeNumbered), 0);
  EXPECT_THAT(slot_texts(names), ElementsAre("b08", "b09", "b10", "b11"));
  OptionSlot none{};
  HostStatus status = host_parser_lookup_name(record()->input_data, &none, 3, 0, "q", 1, "", 0, kRangePrefix);
  EXPECT_LT(status, 0);
  // The service reports the failed expansion; its answer is the status it was handed.
  static_cast<void>(
      host_parser_request_239(record(), record()->input_data, 0, "q", 1, "", 0, &none, 0, kRangePrefix, status));
  EXPECT_THAT(log_text(), HasSubstr("names no variable"));
}

TEST_F(StatementParseTest, NumberListsExpandToAndByRanges) {
  ASSERT_EQ(parse("TOLMA DATA=lung; MODEL time*status(0, 2 to 4, 10 to 4 by -3, -1) = age;"), 0) << log_text();
  EXPECT_THAT(slot_numbers(slot("MODEL", 5)), ElementsAre(0, 2, 3, 4, 10, 7, 4, -1));
  EXPECT_EQ(parse("TOLMA DATA=lung; MODEL time*status(1 to 5 by -1) = age;"), kCodeSetupFailure);
  EXPECT_EQ(parse("TOLMA DATA=lung; MODEL time*status(1 to 5 by 0) = age;"), kCodeSetupFailure);
}

TEST_F(StatementParseTest, ModelResponseFormsFillTheirSlots) {
  ASSERT_EQ(parse("TOLMA DATA=lung; MODEL (start, stop)*status(0) = age;"), 0);
  EXPECT_THAT(slot_integers(slot("MODEL", 28)), ElementsAre(14));
  EXPECT_THAT(slot_integers(slot("MODEL", 27)), ElementsAre(15));
  EXPECT_THAT(slot_integers(slot("MODEL", 4)), ElementsAre(2));
  ASSERT_EQ(parse("TOLMA DATA=lung; MODEL [start stop] = age;"), 0);
  EXPECT_THAT(slot_integers(slot("MODEL", 27)), ElementsAre(15));
  EXPECT_NE(slot("MODEL", 28).kind, 0);  // the second byte marks the (start, stop) form
}

TEST_F(StatementParseTest, EffectSyntaxActionsArriveInOrderWithTheirTokens) {
  ASSERT_EQ(parse("TOLMA DATA=lung; MODEL time*status(0) = a|b@2 x1-x3 p: c*d(e f=1);"), 0) << log_text();
  std::vector<std::string> seen;
  for (const RecordedEffectAction& a : effect_actions_)
    seen.push_back(std::to_string(a.code) + "," + std::to_string(a.argument) + ":" + a.token);
  EXPECT_THAT(seen, ElementsAre("7,0:=",
                                // a|b@2
                                "0,0:=", "1,0:a", "5,0:a", "10,0:|", "0,0:|", "1,0:b", "5,0:b", "12,0:2", "6,0:2",
                                // x1-x3
                                "0,0:2", "1,0:x1", "5,0:x1", "10,1:-", "0,0:-", "1,0:x3", "5,0:x3", "6,0:x3",
                                // p:
                                "0,0:x3", "1,0:p", "5,0:p", "10,5::", "6,0::",
                                // c*d(e f=1)
                                "0,0::", "1,0:c", "1,0:d", "2,0:e", "2,0:f", "3,0:1", "5,0:)", "6,0:)"));
  EXPECT_EQ(record()->effect_list_slot, 6);
  EXPECT_EQ(record()->last_constant.value.number, 1);
}

TEST_F(StatementParseTest, EffectSyntaxLooksAheadWithoutConsuming) {
  // The routine's look-ahead sees the colon of a prefix list at action 1.
  static std::vector<std::string> ahead;
  ahead.clear();
  struct Peek {
    static void action(ParserContext* parser, ParserToken*, const EffectSyntaxAction* a) {
      if (a->code != 1) return;
      ParserToken* next = host_next_token(parser->tokenizer, nullptr, parser);
      ahead.push_back(next != nullptr ? std::string(next->text, next->length) : "<none>");
      host_skip_token(parser->tokenizer);
      ParserToken* after = host_next_token(parser->tokenizer, nullptr, parser);
      ahead.push_back(after != nullptr ? std::string(after->text, after->length) : "<none>");
    }
  };
  rt::set_step_source("TOLMA DATA=lung; MODEL time*status(0) = p: ;", 1);
  int32_t code = run_step_on_state(state_, [&](ProcedureState& state) {
    prepare_parse_record();
    parse_step_statements(&state.settings, &state.design, &Peek::action);
  });
  EXPECT_EQ(code, 0);
  EXPECT_THAT(ahead, ElementsAre(":", ";"));
}

TEST_F(StatementParseTest, EffectSyntaxLooksPastATokenNotYetConsumed) {
  // At the first name of a crossing the routine sees the star, then what
  // follows the star, although the parse has consumed neither.
  static std::vector<std::string> ahead;
  ahead.clear();
  struct Peek {
    static void action(ParserContext* parser, ParserToken* token, const EffectSyntaxAction* a) {
      if (a->code != 1 || !ahead.empty()) return;
      ParserToken* star = host_next_token(parser->tokenizer, token, parser);
      ParserToken* beyond = host_next_token(parser->tokenizer, star, parser);
      for (ParserToken* t : {star, beyond}) ahead.push_back(t != nullptr ? std::string(t->text, t->length) : "<none>");
    }
  };
  rt::set_step_source("TOLMA DATA=lung; MODEL time*status(0) = a*x1;", 1);
  int32_t code = run_step_on_state(state_, [&](ProcedureState& state) {
    prepare_parse_record();
    parse_step_statements(&state.settings, &state.design, &Peek::action);
  });
  EXPECT_EQ(code, 0);
  EXPECT_THAT(ahead, ElementsAre("*", "x1"));
}

TEST_F(StatementParseTest, ProgrammingStatementsAreKeptInOrderWithTheirText) {
  ASSERT_EQ(parse("TOLMA DATA=lung; if age > 60 then old = 1;\n  else old = 0; MODEL time*status(0) = age old; "
                  "t2 = time ** 2;"),
            0)
      << log_text();
  const StatementNode* s = record()->statements->next;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, kStatementProgram);
  EXPECT_EQ(std::string(s->source_text), "if age > 60 then old = 1");
  EXPECT_EQ(std::string(s->next->source_text), "else old = 0");
  EXPECT_EQ(s->next->line, 2);
  EXPECT_EQ(std::string(s->next->next->next->source_text), "t2 = time ** 2");
}

// Programming statements have no options: they share one empty block
// rather than each taking 81 slots (200,000 one-line statements took 400 MB
// of them), while every procedure statement keeps slots of its own.
TEST_F(StatementParseTest, ProgrammingStatementsShareOneEmptyOptionBlock) {
  ASSERT_EQ(parse("TOLMA DATA=lung; a = 1; b = 2;" + std::string(kModel) + " c = 3;"), 0) << log_text();
  const StatementNode* a = record()->statements->next;
  const StatementNode* model = statement("MODEL");
  ASSERT_TRUE(a != nullptr && model != nullptr && model->next != nullptr);
  EXPECT_EQ(a->next->options, a->options);
  EXPECT_EQ(model->next->options, a->options);
  EXPECT_NE(model->options, a->options);
  EXPECT_NE(record()->statements->options, model->options);
  const StatementOptions empty{};
  EXPECT_EQ(std::memcmp(a->options, &empty, sizeof empty), 0);
}

// A programming statement is named by its keyword; an assignment has none,
// also to a variable spelled like a keyword.
TEST_F(StatementParseTest, AProgrammingStatementIsNamedByItsKeyword) {
  ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) + " format age 5.; format = 1; if age then x = 1;"), 0)
      << log_text();
  const StatementNode* s = statement("MODEL")->next;
  for (const char* name : {"FORMAT", "", "IF"}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kStatementProgram);
    std::string padded(name);
    padded.resize(kStatementNameLength, ' ');
    EXPECT_EQ(std::string(s->name, kStatementNameLength), padded) << s->source_text;
    s = s->next;
  }
}

TEST_F(StatementParseTest, StatementOrderRules) {
  EXPECT_EQ(parse("TOLMA DATA=lung; EFFECTPLOT fit;" + std::string(kModel)), kCodeUnsupported);
  EXPECT_TRUE(has_message(405, 864));
  EXPECT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) + " CLASS sex;"), kCodeStatementError);
  EXPECT_TRUE(has_message(405, 390));
  EXPECT_EQ(discard_count_ >= 1, true);
  EXPECT_EQ(parse("TOLMA DATA=lung; CLASS sex;" + std::string(kModel)), 0);
  EXPECT_EQ(parse("TOLMA DATA=lung; classic = 1;" + std::string(kModel) + " classy = 2;"), 0);
  EXPECT_EQ(parse("TOLMA DATA=lung; BY sex;"), kCodeSetupFailure);
  EXPECT_TRUE(has_message(405, 105));
}

TEST_F(StatementParseTest, StatementsThatMustFollowModel) {
  struct Case {
    const char* statement;
    const char* name;
  } refused[] = {{"CONTRAST 'c' age 1", "CONTRAST"}, {"LSMEANS sex", "LSMEANS"},
                 {"LSMESTIMATE sex 'a' 1 -1", "LSMESTIMATE"}, {"ESTIMATE 'e' age 1", "ESTIMATE"},
                 {"SLICE sex", "SLICE"}, {"RANDOM sex", "RANDOM"}, {"ASSESS PH", "ASSESS"},
                 {"ASSESSMENT PH", "ASSESSMENT"}, {"CRESID PH", "CRESID"}};
  for (const Case& c : refused) {
    EXPECT_EQ(parse(std::string("TOLMA DATA=lung; ") + c.statement + ";" + kModel), kCodeStatementError)
        << c.statement;
    ASSERT_EQ(messages_.size(), 1u) << c.statement;
    EXPECT_EQ(messages_[0].number, 391);
    EXPECT_EQ(messages_[0].text_argument, c.name);
    EXPECT_EQ(parse(std::string("TOLMA DATA=lung;") + kModel + " " + c.statement + ";"), 0) << c.statement;
  }
  // A programming statement whose first word begins the same way is not one.
  EXPECT_EQ(parse("TOLMA DATA=lung; lsize = 1; randomized = 0;" + std::string(kModel)), 0);
}

TEST_F(StatementParseTest, OnlyTheFirstOfSomeStatementsCounts) {
  ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel) + kModel +
                  " STRATA sex; STRATUM age; FREQ age; BAYES; BAYES; BAYES; OUTPUT OUT=o;"),
            0)
      << log_text();
  std::vector<std::string> warned;
  for (const RecordedMessage& m : messages_)
    if (m.number == 119) warned.push_back(std::to_string(m.integer_argument) + " " + m.text_argument);
  EXPECT_THAT(warned, ElementsAre("2 MODEL", "2 STRATA", "3 BAYES"));
}

TEST_F(StatementParseTest, RocStatementForms) {
  const std::string step = "TOLMA DATA=lung;" + std::string(kModel);
  ASSERT_EQ(parse(step + " ROC 'first' MODELSOURCE=m1(DETAILS); MARKER SOURCE=lib.m2;"), 0) << log_text();
  const StatementNode* roc = statement("ROC");
  EXPECT_EQ(slot_text(roc->options->slot[8]), "first");
  EXPECT_EQ(slot_text(roc->options->slot[3]), "m1");
  EXPECT_NE(roc->flags[0] & 0x10, 0);
  const StatementNode* marker = statement("MARKER");
  EXPECT_EQ(slot_text(marker->options->slot[3]), "lib.m2");
  EXPECT_EQ(marker->flags[0] & 0x10, 0);
  ASSERT_EQ(parse(step + " ROC PRED=x1-x2; ROC age;"), 0) << log_text();
  EXPECT_NE(statement("ROC")->flags[1] & 0x40, 0);
  EXPECT_THAT(slot_integers(statement("ROC")->options->slot[7]), ElementsAre(5, 6));
  EXPECT_NE(statement("ROC", 1)->flags[1] & 0x20, 0);
  EXPECT_EQ(parse(step + " ROC SOURCE=m1(NOTES);"), kCodeSetupFailure);
}

TEST_F(StatementParseTest, DebugOptionSetsTheParserSwitches) {
  struct Case {
    const char* value;
    uint8_t syn, sem;
  } cases[] = {{"SYNTAX", 1, 0}, {"   ", 0, 0}, {"sem", 0, 1}, {"", 0, 0}, {"x,Sem,syn", 1, 1}};
  for (const Case& c : cases) {
    debug_option_ = c.value;
    ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel)), 0);
    EXPECT_EQ(record()->debug_syntax, c.syn) << c.value;
    EXPECT_EQ(record()->debug_semantics, c.sem) << c.value;
  }
}

TEST_F(StatementParseTest, ModelVariableListTakesTheNameWidth) {
  ASSERT_EQ(parse("TOLMA DATA=lung;" + std::string(kModel)), 0);
  ASSERT_NE(state_.design.model_variable_list, nullptr);
  EXPECT_EQ(state_.design.model_variable_list->name_width, 20);
  EXPECT_EQ(state_.design.model_variable_list->first_tail, &state_.design.model_variable_list->first_head);
  ASSERT_EQ(parse("TOLMA DATA=lung NAMELEN=40;" + std::string(kModel)), 0);
  EXPECT_EQ(state_.design.model_variable_list->name_width, 40);
}

TEST_F(StatementParseTest, UnreadableTokensAndDataSetsAreErrors) {
  for (const char* text : {"TOLMA DATA=lung ALPHA='0.1;", "TOLMA DATA=nowhere;", "TOLMA DATA=lung ALPHA=1e999;",
                           "TOLMA DATA=lung; MODEL time = a#b;", "MODEL time = age; TOLMA DATA=lung;",
                           "TOLMA DATA=lung; TOLMA DATA=lung; MODEL time = age;"})
    EXPECT_EQ(parse(std::string(text) + kModel), kCodeSetupFailure) << text;
}

// A data-set option names one data set: given again (under any of its
// spellings) it is a user error at the second name, whether the option is
// placed as it is read or at the end of its statement (DATA=, OUT=), and
// the second data set is neither opened nor named for output.
TEST_F(StatementParseTest, ADataSetOptionGivenTwiceIsAnError) {
  struct Case {
    const char* proc_options;  // after "TOLMA DATA=lung"
    const char* statement;     // after the MODEL statement
    const char* message;
  } cases[] = {
      {" DATA=lung", "", "Line 1, column 22: DATA= is given more than once: the PROC TOLMA statement"},
      {" INEST=lung IN=lung", "", "IN= is given more than once: the PROC TOLMA statement"},
      {" OUTEST=e OUT=f", "", "OUT= is given more than once: the PROC TOLMA statement"},
      {" OUTSCORES=s OUTSCORES=t", "", "OUTSCORES= is given more than once"},
      {" ZPH(OUT=z OUT=y)", "", "OUT= is given more than once"},
      {" ROCOPTIONS(OUTROC=r OUTROC=q)", "", "OUTROC= is given more than once"},
      {" ROCOPTIONS(OUTAUC=r OUTAUC=q)", "", "OUTAUC= is given more than once"},
      {"", " OUTPUT OUT=o XBETA=xb OUT=p;", "OUT= is given more than once: the OUTPUT statement"},
      {"", " BASELINE OUT=b OUT=c;", "OUT= is given more than once: the BASELINE statement"},
      {"", " BASELINE COVARIATES=lung COVARIATES=lung;", "COVARIATES= is given more than once"},
      {"", " BASELINE OUT=b OUTDIFF=d DIRADJ(OUTDIFF=e);", "OUTDIFF= is given more than once"},
      {"", " BASELINE OUTSAMPLE=d OUTSAMP=e;", "OUTSAMP= is given more than once"},
      {"", " BAYES INITIAL=lung INITIAL=lung;", "INITIAL= is given more than once: the BAYES statement"},
      {"", " BAYES OUTPOST=d OUT=e;", "OUT= is given more than once: the BAYES statement"},
      {"", " BAYES COEFFPRIOR=NORMAL(INPUT=lung INPUT=lung);", "INPUT= is given more than once"},
      {"", " BAYES PIECEWISE=HAZARD(PRIOR=GAMMA(INPUT=lung INPUT=lung));", "INPUT= is given more than once"},
      {"", " BAYES SPLINE(PRIOR=NORMAL(INPUT=lung INPUT=lung));", "INPUT= is given more than once"},
  };
  for (const Case& c : cases) {
    const std::string step = "TOLMA DATA=lung" + std::string(c.proc_options) + ";" + kModel + c.statement;
    data_sets_.outputs.clear();
    EXPECT_EQ(parse(step), kCodeSetupFailure) << step;
    EXPECT_EQ(record()->parse_error_count, 1) << step;
    EXPECT_THAT(log_text(), HasSubstr(c.message)) << step;
    EXPECT_THAT(log_text(), Not(HasSubstr("internal error"))) << step;
    EXPECT_LE(data_sets_.outputs.size(), 1u) << step;
  }
}

// ---- the termination handler ----

struct FakeBridge {
  static int cleanups;
  static int64_t clean_up(void*, int64_t) { return ++cleanups; }
};
int FakeBridge::cleanups = 0;

HostStatus failing_manager_request(HostObject*, void*, int64_t, int64_t, MethodArgument*) {
  return static_cast<HostStatus>(0x80001234u);
}

TEST_F(StatementParseTest, TerminationHandlerRunsItsCleanUpOnceEvenWhenTheCleanUpEndsTheStep) {
  FakeBridge::cleanups = 0;
  void* roc_operations[1] = {reinterpret_cast<void*>(&FakeBridge::clean_up)};
  alignas(8) unsigned char roc_bridge[392] = {};
  void* table_pointer = roc_operations;
  std::memcpy(roc_bridge + 96, &table_pointer, sizeof table_pointer);
  MethodOps ops{&failing_manager_request, nullptr, 0};
  void* method_words[12] = {};
  method_words[10] = &ops;
  HostObject manager{reinterpret_cast<MethodTable*>(method_words)};
  state_ = ProcedureState{};
  state_.inference.roc_bridge = reinterpret_cast<RocBridge*>(roc_bridge);
  state_.output.output_manager = &manager;
  int32_t code = run_step_on_state(state_, [&](ProcedureState&) {
    EXPECT_GE(host_set_termination_handler(&on_step_termination), 0);
    host_end_step(kCodeSetupFailure, 0);
  });
  EXPECT_EQ(code, kCodeSetupFailure);
  EXPECT_EQ(state_.ledger.terminated, 1);
  EXPECT_EQ(discard_count_, 1);
  EXPECT_EQ(FakeBridge::cleanups, 1);
  // Called again in the same step, it changes nothing.
  host_.step_context().procedure_state = &state_;
  on_step_termination();
  EXPECT_EQ(discard_count_, 1);
  EXPECT_EQ(FakeBridge::cleanups, 1);
}

}  // namespace
