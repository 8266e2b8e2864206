// The statements of programming statements beyond assignment, IF and the
// counted DO: loops on conditions and value lists, SELECT groups, LEAVE and
// CONTINUE, the statements that end a run, RETAIN and the sum statement,
// array initial values and temporary arrays, declarations and PUT.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "missing_values.h"
#include "tests/runtime/program_harness.h"

namespace {

// The expected values are whole numbers and are compared exactly, without a tolerance.
struct StatementCase {
  const char* program;
  std::map<std::string, double> inputs;  // time, x, w
  const char* result;
  double expected;
};

// WHILE is tested after the step and UNTIL before it: both loops stop at 1 + 2 + 3 = 6, but i is 4
// after WHILE and 3 after UNTIL. A value list may mix ranges and single values: with x = 3 the
// index runs 1, 2, 3, 10, 3, 2, and appending each to s gives 124032. A CONTINUE in a DO UNTIL
// goes on to the test, so only 2 is left out of 1 + 3 + 4 = 8.
TEST(ProgramStatements, ControlFlowComputesItsValues) {
  // LEAVE inside a plain DO block leaves the loop around it, but inside a SELECT it ends just the
  // SELECT, so the loop goes on and adds 1 + 3 + 4 = 8. CONTINUE passes through the SELECT to the
  // loop: three of four turns add 11, giving 33. RETURN ends the run early with an ordinary
  // status. The date counts days from 1 January 1960, ten years with three leap days making 3653,
  // and the time counts seconds.
  const StatementCase cases[] = {
      {"i = 0; do while (i < 5); i = i + 2; end;", {}, "i", 6},
      {"i = 9; do while (i < 5); i = i + 2; end;", {}, "i", 9},  // tested before the first turn
      {"i = 10; do until (i > 5); i = i + 1; end;", {}, "i", 11},  // tested after each turn
      {"s = 0; do k = 1, 3, 7; s = s * 10 + k; end;", {}, "s", 137},
      {"s = 0; do k = 1, 3, 7; s = s * 10 + k; end;", {}, "k", 7},
      {"s = 0; do k = 1 to 3, 10, x to 2 by -1; s = s * 10 + k; end;", {{"x", 3}}, "s", 1240 * 100 + 32},
      {"s = 0; do i = 1 to 10 while (s < 6); s = s + i; end;", {}, "s", 6},
      {"s = 0; do i = 1 to 10 while (s < 6); s = s + i; end;", {}, "i", 4},
      {"s = 0; do i = 1 to 10 until (s >= 6); s = s + i; end;", {}, "i", 3},  // no step after UNTIL holds
      {"s = 0; do i = 1 to 10; if i = 4 then leave; s = s + i; end;", {}, "s", 6},
      {"s = 0; do i = 1 to 5; if mod(i, 2) = 0 then continue; s = s + i; end;", {}, "s", 9},
      {"s = 0; do i = 1 to 3; do j = 1 to 3; if j > i then leave; s = s + 1; end; end;", {}, "s", 6},
      {"s = 0; i = 0; do until (i >= 4); i = i + 1; if i = 2 then continue; s = s + i; end;", {}, "s", 8},
      {"s = 0; do k = 2, 5; do; if k = 5 then leave; s = s + k; end; end;", {}, "s", 2},
      {"select (x); when (1, 2) y = 10; when (3) y = 30; otherwise y = 0; end;", {{"x", 2}}, "y", 10},
      {"select (x); when (1, 2) y = 10; when (3) y = 30; otherwise y = 0; end;", {{"x", 3}}, "y", 30},
      {"select (x); when (1, 2) y = 10; when (3) y = 30; otherwise y = 0; end;", {{"x", 9}}, "y", 0},
      {"select (x); when (.) y = 1; otherwise; end;", {}, "y", 1},  // a missing value matches a missing WHEN
      {"select; when (x < 0) y = -1; when (x = 0) y = 0; otherwise y = 1; end;", {{"x", 0}}, "y", 0},
      {"select (x + 1); when (2) do; y = 5; y = y * 2; end; otherwise y = 0; end;", {{"x", 1}}, "y", 10},
      {"s = 0; do i = 1 to 4; select (i); when (2) leave; otherwise s = s + i; end; end;", {}, "s", 8},
      {"s = 0; do i = 1 to 4; select (i); when (2) continue; otherwise s = s + 10; end; s = s + 1; end;",
       {}, "s", 33},
      {"y = 1; if x > 0 then return; y = 2;", {{"x", 1}}, "y", 1},
      {"y = 1; if x > 0 then stop; y = 2;", {{"x", -1}}, "y", 2},
      {"y = '01JAN1970'd + '00:01't;", {}, "y", 3653 + 60},
  };
  for (const StatementCase& c : cases) {
    ProgramHarness p(c.program);
    ASSERT_TRUE(p.compiled()) << c.program << ": " << p.compilation().error->text;
    for (const auto& [name, value] : c.inputs) p.set(name, value);
    ASSERT_EQ(p.run(), kStatusOk) << c.program;
    EXPECT_EQ(p.number(c.result), c.expected) << c.program;
  }
}

// UPCASE gives 'BOB' padded with blanks, which equals the shorter literal in WHEN; 'BOBBY' differs
// in its fourth byte and falls to OTHERWISE.
TEST(ProgramStatements, SelectOnATextComparesBlankPadded) {
  ProgramHarness p("select (upcase(name)); when ('ANN', 'BOB') y = 1; otherwise y = 2; end;");
  ASSERT_TRUE(p.compiled()) << p.compilation().error->text;
  p.set_text("name", "bob");
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.number("y"), 1);
  p.set_text("name", "bobby");
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.number("y"), 2);
}

// The three runs take x = 2, 7 and missing. total goes 102, 109, missing, while seen adds 2 and 7.
// last and tag are set in the second run and survive the third, where a missing x is not above 5.
// The first temporary element goes from 7 to 8, 9 and 10.
TEST(ProgramStatements, RetainedValuesCarryFromRunToRunAndRestartWithThePass) {
  ProgramHarness p(
      "retain total 100 last; retain tag 'none'; count + 1; total = total + x; seen + x;"
      "if x > 5 then do; last = x; tag = 'big'; end; array t{2} _temporary_ (7 8); t{1} = t{1} + 1; y = t{1};");
  ASSERT_TRUE(p.compiled()) << p.compilation().error->text;
  const double xs[] = {2, 7, make_missing_value(kMissingOrdinary)};
  for (double x : xs) {
    p.set("x", x);
    ASSERT_EQ(p.run(), kStatusOk);
  }
  EXPECT_EQ(p.number("count"), 3);
  EXPECT_TRUE(is_missing(p.number("total")));  // missing once x was
  EXPECT_EQ(p.number("seen"), 9);              // a sum statement skips a missing value
  EXPECT_EQ(p.number("last"), 7);
  EXPECT_EQ(p.text("tag"), "big");
  EXPECT_EQ(p.number("y"), 10);
  // A temporary array's elements are no symbols.
  EXPECT_EQ(p.machine().find_symbol("t{1}"), nullptr);
  // A new pass starts again from the initial values.
  p.machine().clear_values();
  // The target of a sum statement starts a pass at 0, whereas last, retained without a value,
  // starts it missing.
  EXPECT_EQ(p.number("count"), 0);
  EXPECT_EQ(p.number("total"), 100);
  EXPECT_TRUE(is_missing(p.number("last")));
  EXPECT_EQ(p.text("tag"), "none");
  p.set("x", 1);
  ASSERT_EQ(p.run(), kStatusOk);
  // The temporary array has been reset as well: 7 + 1 = 8, where a kept value would have given 11.
  EXPECT_EQ(p.number("y"), 8);
}

TEST(ProgramStatements, ArrayInitialValuesAreRetained) {
  // Initial values may be separated by commas or blanks, and an element without one, here a4, is
  // missing. a1 goes 1, 2, 4 over two runs while a3 stays -3, so y is -1 and then 1.
  ProgramHarness p("array a{4} a1-a4 (1, 2 -3); array c{2} $ 3 ('ab' 'cde'); a{1} = a{1} * 2; y = a1 + a3;");
  ASSERT_TRUE(p.compiled()) << p.compilation().error->text;
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.number("y"), -1);
  EXPECT_TRUE(is_missing(p.number("a4")));
  EXPECT_EQ(p.text("c2"), "cde");
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.number("y"), 1);
}

// DELETE is an ordinary end of a run that sets a flag, whereas ABORT and a SELECT without a match
// are failures with a status and a place. One machine serves all four runs, so the order also
// shows that the flag is cleared by the next run.
TEST(ProgramStatements, DeleteAbortAndAnUnmatchedSelectEndTheRun) {
  ProgramHarness p("y = 1; if x = 1 then delete; if x = 2 then abort; select (x); when (3) y = 3; end;");
  ASSERT_TRUE(p.compiled());
  p.set("x", 1);
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_TRUE(p.machine().deleted());
  p.set("x", 3);
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_FALSE(p.machine().deleted());
  EXPECT_EQ(p.number("y"), 3);
  p.set("x", 2);
  EXPECT_EQ(p.run(), rt::program_failure_status(rt::ProgramFailure::kAborted));
  EXPECT_EQ(p.machine().last_failure_site().column, 44);
  // With x = 4 no WHEN matches and there is no OTHERWISE, so the failure is placed at the SELECT
  // itself, column 51.
  p.set("x", 4);
  EXPECT_EQ(p.run(), rt::program_failure_status(rt::ProgramFailure::kNoWhenMatched));
  EXPECT_EQ(p.machine().last_failure_site().column, 51);
  EXPECT_NE(rt::program_failure_text(rt::ProgramFailure::kNoWhenMatched, {1, 51}).find("no OTHERWISE"),
            std::string::npos);
  // Nothing in this loop changes its condition, so it is the limit on work that ends it.
  ProgramHarness loop("do while (1); end;");
  EXPECT_EQ(loop.run(), rt::program_failure_status(rt::ProgramFailure::kTooMuchWork));
}

TEST(ProgramStatements, PutWritesLinesUntilTheHostTakesThem) {
  ProgramHarness p("put 'at' x= name w 6.2 'end'; do i = 1 to 2000; put 'line' i; end;");
  ASSERT_TRUE(p.compiled()) << p.compilation().error->text;
  p.set("x", 2.5);
  p.set("w", 3);
  p.set_text("name", "ann");
  ASSERT_EQ(p.run(), kStatusOk);
  const std::string lines(p.machine().put_lines());
  // 6.2 shows 3 as "  3.00", six characters wide; with the blank between items, three blanks
  // follow ann. The name itself is written without its padding.
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "at x=2.5 ann   3.00 end");
  EXPECT_EQ(lines.substr(lines.find('\n') + 1, 7), "line 1\n");
  // The lines that do not fit wait as a count.
  EXPECT_GT(p.machine().dropped_put_lines(), 0);
  // Taking the lines also resets the count of dropped ones, so the host has to read both before
  // this call.
  p.machine().take_put_lines();
  EXPECT_TRUE(p.machine().put_lines().empty());
  EXPECT_EQ(p.machine().dropped_put_lines(), 0);
}

TEST(ProgramStatements, DeclarationsSetLengthsFormatsAndLabels) {
  // A declared length wins over the assigned literal, so g keeps two bytes of 'high'. A format
  // gives a length too: $5. makes s five bytes long. A label alone does not settle the type, so z
  // can still become numeric.
  ProgramHarness p(
      "length g $ 2 n 4; g = 'high'; format x 8.2 s $5.; s = 'abcdefg'; label x = 'Dose (mg)' z = 'Score';"
      "attrib u length = $ 12 format = $12. label = 'Unit'; u = 'a'; z = 1; drop g; keep x;");
  ASSERT_TRUE(p.compiled()) << p.compilation().error->text;
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.text("g"), "hi");  // the declared length holds
  EXPECT_EQ(p.text("s"), "abcde");
  // The map holds pointers into the compilation owned by p, so it must not be used after p is
  // gone.
  std::map<std::string, const rt::ProgramVariable*> by_name;
  for (const rt::ProgramVariable& v : p.compilation().program.variables) by_name[v.name] = &v;
  EXPECT_EQ(by_name["x"]->format, "8.2");
  EXPECT_EQ(by_name["x"]->label, "Dose (mg)");
  EXPECT_EQ(by_name["z"]->label, "Score");  // labelled before its first assignment
  EXPECT_FALSE(by_name["z"]->character);
  EXPECT_EQ(by_name["u"]->length, 12);
  EXPECT_EQ(by_name["u"]->label, "Unit");
  EXPECT_EQ(by_name["s"]->length, 5);
  // DROP and KEEP only write a note each (n, never assigned, has its own).
  std::vector<std::string> notes;
  // Eighteen characters are just enough to tell the notes apart. The note on n comes last, after
  // those of the DROP and KEEP statements.
  for (const rt::ProgramMessage& m : p.compilation().notes) notes.push_back(m.text.substr(0, 18));
  EXPECT_EQ(notes, (std::vector<std::string>{"DROP has no effect", "KEEP has no effect", "variable n is not "}));
}

// Every other keyword that begins a programming statement is refused with
// a compile error that names it (its second spellings FUNC, DELFUNC ...
// too); none of them means anything for a per-observation program.
TEST(ProgramStatements, KeywordsThatDoNotRunAreRefusedByName) {
  for (const char* keyword :
       {"CALL", "CMT", "DECLARE", "DELETEFUNC", "DELETESUBR", "DELFUNC", "DELSUBR", "ENDFUNC", "ENDSUB", "EXTERNC",
        "FILE", "FUNC", "FUNCTION", "GO", "GOTO", "INC", "INCLUDE", "LINK", "LISTFUNC", "LISTSUBR", "OUTARG",
        "OUTARGS", "POINTER", "STATIC", "STRUCT", "SUB", "SUBROUTINE", "__PGSEGMENT__", "__PROCINSERT__"}) {
    ProgramHarness p(std::string(keyword) + " x;");
    ASSERT_TRUE(p.compilation().error.has_value()) << keyword;
    // The whole message is compared, so it must begin with the very spelling written in the
    // program, DELFUNC and not DELETEFUNC.
    EXPECT_EQ(p.compilation().error->text,
              std::string(keyword) + " statements are not supported in programming statements")
        << keyword;
    EXPECT_EQ(p.compilation().error->column, 1) << keyword;
  }
}

// The programs here are one line long, so a column is enough to give the place.
struct ErrorCase {
  const char* program;
  int column;
  const char* words;  // part of the message
};

// A misplaced LEAVE or CONTINUE inside a group is reported at the start of that group: column 1,
// though the CONTINUE in the SELECT case stands at 22. Surplus values are reported at the first
// one too many, as column 17 for the 3 after two names. The splitter ends a statement at a
// semicolon even inside open parentheses, so "do until (x" arrives without its closing one and the
// error points at the opening one.
TEST(ProgramStatements, CompileErrorsNameWhatIsWrong) {
  const ErrorCase cases[] = {
      {"leave;", 1, "LEAVE stands only in a DO loop or a SELECT group"},
      {"continue;", 1, "CONTINUE stands only in a DO loop"},
      {"select (x); when (1) continue; end;", 1, "CONTINUE stands only in a DO loop"},
      {"do; leave; end;", 1, "LEAVE and CONTINUE stand only"},
      {"select (x); when (1) y = 1;", 1, "SELECT has no END"},
      {"select (x); otherwise; when (1) y = 1; end;", 24, "OTHERWISE is the last"},
      {"select (x); y = 1; end;", 13, "holds WHEN and OTHERWISE"},
      {"select (x); when ('a') y = 1; end;", 19, "different types"},
      {"when (1) y = 1;", 1, "WHEN stands only in a SELECT group"},
      {"do until x; end;", 10, "'(' expected after UNTIL"},
      {"do until (x; end;", 10, "has no closing"},
      {"do k = 'a', 'b'; end;", 8, "needs a number"},
      {"file out;", 1, "FILE statements are not supported"},
      {"function f(x); endsub;", 1, "FUNCTION statements are not supported"},
      {"include 'x.sas';", 1, "INCLUDE statements are not supported"},
      {"lbl: y = 1;", 1, "statement labels are not supported"},
      {"substr(name, 1, 1) = 'x';", 1, "SUBSTR on the left side"},
      {"y = '31FEB2020'd;", 5, "is not a date"},
      {"y = '25:61't;", 5, "is not a time"},
      {"y = put(x, $5.);", 5, "PUT shows a number in a numeric format"},
      {"y = put(x, foo8.);", 12, "not one the programming statements know"},
      {"y = put(x, 'x');", 12, "needs a format here"},
      {"y = input(name);", 5, "INPUT takes 2 arguments, not 1"},
      {"length x $ 5;", 8, "a variable of the input data set"},
      {"length t $ 0;", 12, "from 1 to 32767"},
      {"length t 2;", 10, "from 3 to 8"},
      {"y = 1; length y $ 5;", 15, "numeric variable, not a text"},
      {"retain 5;", 1, "follows the names"},
      {"retain a b (1 2 3);", 17, "more values than names"},
      {"retain s 'a'; s = 1;", 15, "a number cannot be assigned"},
      {"retain _all_;", 8, "not supported"},
      {"format name 8.2;", 8, "takes a $ format"},
      {"format 8.2;", 8, "follows the names"},
      {"label x 'dose';", 7, "name = 'label' pairs"},
      {"attrib x color = 'red';", 10, "LENGTH=, FORMAT= and LABEL="},
      {"attrib x;", 9, "needs LENGTH=, FORMAT= or LABEL="},
      {"put x / w;", 7, "PUT writes quoted texts and variables"},
      {"y = 'a' || 1;", 9, "|| joins texts"},
      {"y = upcase(x);", 12, "needs a text, not a number"},
      {"y = intck('month', x);", 5, "INTCK takes 3 arguments, not 2"},
      {"y = n(of a{*});", 11, "')' expected"},
      {"array a{2} (1 2 3);", 17, "more initial values than elements"},
      {"array a{2} $ ('x' 1);", 19, "a character variable, not a number"},
      {"array a{2} _temporary_ ('x');", 25, "numeric variable, not a text"},
  };
  for (const ErrorCase& c : cases) {
    ProgramHarness p(c.program);
    ASSERT_TRUE(p.compilation().error.has_value()) << c.program;
    const rt::ProgramMessage& e = *p.compilation().error;
    EXPECT_EQ(e.column, c.column) << c.program << ": " << e.text;
    EXPECT_NE(e.text.find(c.words), std::string::npos) << c.program << ": " << e.text;
  }
}

}  // namespace
