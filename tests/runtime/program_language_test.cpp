// The language of programming statements: values of programs, the
// missing-value rules and their notes, compile errors naming line and
// column, and the failures of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "missing_values.h"
#include "tests/runtime/program_harness.h"

namespace {

const double kMissing = make_missing_value(kMissingOrdinary);

// A variable left out of inputs is not set at all; many cases count on it being missing in a fresh
// machine.
struct ValueCase {
  const char* program;
  std::map<std::string, double> inputs;  // time, x, w
  const char* result;                    // the variable checked
  double expected;                       // a missing value: missing of that kind
};

// Many cases give each partial result its own decimal digit, so a wrong sum shows which part
// failed: with x = 2, 1010 means that ~= 3 and gt 1 held while ^= 2, le 1 and > 2 did not.
// Precedence is fixed the same way: -2 ** 2 is -4 because the power binds before the sign, 2 ** 3
// ** 2 is 2 ** 9 = 512, and NOT x = 2 negates the comparison.
TEST(ProgramLanguage, ProgramsComputeTheirValues) {
  // The ELSE after two IFs belongs to the inner one, so y stays missing for time = 1. A counted DO
  // leaves its index one step past the end: 1, 3, 5, 7, 9 sum to 25 and i ends at 11. The case
  // with i = 3 and a{2} needs AND and OR to skip their right side, as a{3} would stop the run. INT
  // takes 2.9999999999999996, a hair below 3, as 3, and ROUND moves halves away from zero: 3 - 30
  // = -27.
  const ValueCase cases[] = {
      // Arithmetic and precedence.
      {"y = 2 + 3 * 4;", {}, "y", 14},
      {"y = (2 + 3) * 4 - 6 / 4;", {}, "y", 18.5},
      {"y = -2 ** 2;", {}, "y", -4},
      {"y = 2 ** 3 ** 2;", {}, "y", 512},
      {"y = 2 ** -1 + -x;", {{"x", 3}}, "y", -2.5},
      {"y = x * time / w;", {{"x", 6}, {"time", 2}, {"w", 4}}, "y", 3},
      // Missing values propagate through arithmetic and functions.
      {"y = x + 1;", {}, "y", kMissing},
      {"y = -x;", {}, "y", kMissing},
      {"y = exp(x);", {}, "y", kMissing},
      {"y = 1 / 0;", {}, "y", kMissing},
      {"y = log(0) + 1;", {}, "y", kMissing},
      {"y = sqrt(-4);", {}, "y", kMissing},
      {"y = exp(1000);", {}, "y", kMissing},
      {"y = 10 ** 400;", {}, "y", kMissing},
      {"y = (-8) ** (1/3);", {}, "y", kMissing},
      {"y = mod(5, 0);", {}, "y", kMissing},
      {"y = .b;", {}, "y", make_missing_value(missing_letter_kind('B'))},
      // Comparisons order missing values below numbers: ._ < . < .A < .Z.
      {"y = (x < 3) + (x = .) * 10;", {}, "y", 11},
      {"y = (._ < .) + (. < .a) + (.a < .z) + (.z < -1e300);", {}, "y", 4},
      {"y = (x eq 2) + (x ne 2) * 10 + (x lt 3) * 100 + (x ge 2) * 1000;", {{"x", 2}}, "y", 1101},
      {"y = (x ^= 2) + (x ~= 3) * 10 + (x le 1) * 100 + (x gt 1) * 1000 + (x > 2) * 10000;", {{"x", 2}}, "y", 1010},
      // Logic: a missing value is false; AND and OR give 1 or 0.
      {"y = x and 1;", {}, "y", 0},
      {"y = (x or 5) + (not x) * 10 + (3 & 4) * 100 + (0 | 0) * 1000;", {}, "y", 111},
      {"y = not x = 2;", {{"x", 3}}, "y", 1},
      {"y = (^(x > 1)) + (~0) * 10;", {{"x", 2}}, "y", 10},
      // IF-THEN-ELSE, nested, with DO blocks.
      {"if x = . then y = 1; else y = 2;", {}, "y", 1},
      {"if x < 0 then y = -1; else if x = 0 then y = 0; else y = 1;", {{"x", 0}}, "y", 0},
      {"if x > 1 then do; y = 1; z = 2; end; else do; y = 3; z = 4; end; y = y + z;", {{"x", 0}}, "y", 7},
      {"if time > 5 then if x then y = 1; else y = 2;", {{"time", 1}}, "y", kMissing},
      {"if x then; y = 4;", {{"x", 1}}, "y", 4},
      // Iterative DO.
      {"s = 0; do i = 1 to 10 by 2; s = s + i; end;", {}, "s", 25},
      {"s = 0; do i = 1 to 10 by 2; s = s + i; end;", {}, "i", 11},
      {"s = 0; do i = 5 to 1 by -2; s = s * 10 + i; end;", {}, "s", 531},
      {"s = 0; do i = 3 to 1; s = 1; end;", {}, "s", 0},
      {"s = 0; do i = 1 to x; do j = i to x; s = s + 1; end; end;", {{"x", 4}}, "s", 10},
      // Arrays.
      {"array v{3} v1-v3; do i = 1 to 3; v{i} = i * i; end; y = v2 + v[3];", {}, "y", 13},
      {"array w2{2}; w2(1) = 5; y = w21;", {}, "y", 5},
      {"array a{*} time x w; s = 0; do i = 1 to 3; s = s + a{i}; end;", {{"time", 1}, {"x", 2}, {"w", 4}}, "s", 7},
      {"array a{2} a1 a2; i = 3; y = (i <= 2 and a{i} = 0) + (i > 2 or a{i} = 0) * 10;", {}, "y", 10},
      // Functions.
      {"y = abs(-3) + int(-2.7) * 10;", {}, "y", -17},
      {"y = floor(-2.5) * 10 + ceil(2.1);", {}, "y", -27},
      {"y = ceil(0.1 * 30) + int(2.9999999999999996) * 10;", {}, "y", 33},
      {"y = round(2.5) + round(-2.5) * 10;", {}, "y", -27},
      {"y = round(1.2345, 0.01);", {}, "y", 1.23},
      {"y = round(17, 5);", {}, "y", 15},
      {"y = mod(7, 3) + mod(-7, 3) * 10;", {}, "y", -9},
      {"y = min(3, x, 1) + max(x, 2) * 10;", {}, "y", 21},
      {"y = min(x, .a);", {}, "y", kMissing},
      {"y = missing(x) + missing(2) * 10 + missing(.c) * 100;", {}, "y", 101},
      {"y = log10(1000) + log(exp(2)) * 10 + sqrt(16) * 100;", {}, "y", 423},
  };
  for (const ValueCase& c : cases) {
    ProgramHarness p(c.program);
    // The message reads the error only when the assertion fails, and that is when an error is set.
    ASSERT_TRUE(p.compiled()) << c.program << ": " << p.compilation().error->text;
    for (const auto& [name, value] : c.inputs) p.set(name, value);
    ASSERT_EQ(p.run(), kStatusOk) << c.program;
    const double y = p.number(c.result);
    // The kind is compared too, so a .b that came back as an ordinary missing value would fail.
    if (is_missing(c.expected)) {
      EXPECT_TRUE(is_missing(y)) << c.program << " gave " << y;
      EXPECT_EQ(missing_kind(y), missing_kind(c.expected)) << c.program;
    } else {
      // The tolerance is relative above 1 and absolute below it: about 4.2e-10 for 423, but 1e-12
      // for 0.
      EXPECT_NEAR(y, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.program;
    }
  }
}

TEST(ProgramLanguage, TextsCompareBlankPaddedAndTakeTheLongestAssignedLength) {
  // g gets four bytes from 'high', although 'low' is assigned first. k is 11 because 'high' sorts
  // before 'z' (1) and 'ann' after 'am' (10).
  ProgramHarness p(
      "g = 'low'; if x > 1 then g = 'high'; if name = 'ann' then y = 1; else y = 0;"
      "h = ''; blank = missing(h); k = (g < 'z') + (name > 'am') * 10;");
  ASSERT_TRUE(p.compiled());
  p.set("x", 2);
  p.set_text("name", "ann");
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.text("g"), "high");
  EXPECT_EQ(p.number("y"), 1);
  EXPECT_EQ(p.number("blank"), 1);
  EXPECT_EQ(p.number("k"), 11);
  // The padded 'ann' has a blank where 'annie' has an i, so a common beginning is not enough for
  // equality.
  p.set("x", 0);
  p.set_text("name", "annie");
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.text("g"), "low");
  EXPECT_EQ(p.number("y"), 0);
}

// The second run skips the assignment to y, so a value left from the first run would show as 1
// instead of missing.
TEST(ProgramLanguage, VariablesOutsideTheDataSetStartEveryRunMissing) {
  ProgramHarness p("if x > 0 then y = 1; t2 = time * 2;");
  ASSERT_TRUE(p.compiled());
  p.set("x", 1);
  p.set("time", 3);
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.number("y"), 1);
  // The data-set variables keep what the caller stored; y starts missing.
  p.set("x", -1);
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_TRUE(is_missing(p.number("y")));
  EXPECT_EQ(p.number("t2"), 6);
  // Clearing goes further than the start of a run: it also empties the data-set variables, which
  // run() leaves alone.
  p.machine().clear_values();
  EXPECT_TRUE(is_missing(p.number("time")));
}

TEST(ProgramLanguage, OperationsGivingMissingValuesAreCountedByPlaceForTheNotes) {
  ProgramHarness p("y = x + 1;\nz = 1 / w;\nv = log(w) + min(x, x);");
  ASSERT_TRUE(p.compiled());
  // Three runs give each place a count of 3, so the counts must add up across runs and not restart
  // with each one.
  for (int k = 0; k < 3; ++k) {
    p.set("w", 0);
    ASSERT_EQ(p.run(), kStatusOk);
  }
  const std::vector<std::string> notes = rt::missing_value_notes(p.machine());
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find("operations on missing values"), std::string::npos) << notes[0];
  // Places in source order; the sum of a missing log and a missing
  // minimum counts too.
  EXPECT_NE(notes[0].find(" 3 at 1:7, 3 at 3:12, 3 at 3:14."), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("Division by zero"), std::string::npos) << notes[1];
  EXPECT_NE(notes[1].find(" 3 at 2:7."), std::string::npos) << notes[1];
  // The log of 0 has a note of its own, apart from the operations that merely received a missing
  // value.
  EXPECT_NE(notes[2].find(" 3 at 3:5."), std::string::npos) << notes[2];
}

struct ErrorCase {
  const char* program;
  int line;
  int column;
  const char* words;  // part of the message
};

// Columns count from 1. An error about something absent points just past the trimmed statement, as
// column 4 for "y =". An operand of the wrong type is placed at the operator, as column 9 for the
// plus in 'a' + 1, and a wrong argument count at the function name. A statement with an unreadable
// character is placed at its beginning.
TEST(ProgramLanguage, CompileErrorsNameTheLineAndColumn) {
  // The parentheses open at columns 5 to 204. The error at column 133 falls on the 129th, so 128
  // levels are accepted.
  std::string deep = "y = ";
  deep.append(200, '(').append("1").append(200, ')').append(";");
  const ErrorCase cases[] = {
      {"y = ;", 1, 4, "a value is expected here, not the end of the statement"},
      {"y = 1;\n  z = 2 +\n    ;", 2, 10, "a value is expected"},
      {"y = (1 + 2;", 1, 11, "')' expected"},
      {"else y = 2;", 1, 1, "ELSE has no IF"},
      {"y = 1; end;", 1, 8, "END has no DO"},
      {"do; y = 1;", 1, 1, "DO has no END"},
      {"if x y = 1;", 1, 6, "THEN expected"},
      {"y = 'a' + 1;", 1, 9, "needs a number, not a text"},
      {"y = (name = 1);", 1, 11, "a number cannot be compared with a text"},
      {"y = foo(1);", 1, 5, "foo is neither a function"},
      {"y = log(1, 2);", 1, 5, "LOG takes 1 argument, not 2"},
      {"y = min(1);", 1, 5, "MIN takes at least 2 arguments"},
      {"do i = 1 to 5 by -0; end;", 1, 15, "cannot be 0"},
      {"do while x; end;", 1, 10, "'(' expected after WHILE"},
      {"array v{2}; do v = 1 to 2; end;", 1, 16, "the index of a DO cannot be the array v"},
      {"array a{2} a1 a2 a3;", 1, 7, "has 2 elements but 3 are listed"},
      {"array a{2} name x;", 1, 12, "name is a character variable"},
      {"array x{2};", 1, 7, "x is a variable"},
      {"b = 'x'; a = 1; a = b;", 1, 17, "a is a numeric variable: a text cannot be assigned"},
      {"x = 'a';", 1, 1, "x is a numeric variable"},
      {"y = x{1};", 1, 5, "x is not an array"},
      {"array a{3}; y = a;", 1, 17, "needs a subscript"},
      {"y = a{1, 2};", 1, 5, "is not an array"},
      {"array a{3}; y = a{1, 2};", 1, 20, "more than one dimension"},
      {"y 1;", 1, 1, "cannot begin a programming statement"},
      {"y = 1 2;", 1, 7, "'2' is not expected here"},
      {"y = and;", 1, 5, "and is an operator"},
      {"y = sum(of name);", 1, 12, "needs a number"},
      {"y = 1 @ 2;", 1, 1, "cannot be read"},
      {deep.c_str(), 1, 133, "nest too deeply"},
  };
  for (const ErrorCase& c : cases) {
    ProgramHarness p(c.program);
    ASSERT_TRUE(p.compilation().error.has_value()) << c.program;
    const rt::ProgramMessage& e = *p.compilation().error;
    EXPECT_EQ(e.line, c.line) << c.program << ": " << e.text;
    EXPECT_EQ(e.column, c.column) << c.program << ": " << e.text;
    EXPECT_NE(e.text.find(c.words), std::string::npos) << c.program << ": " << e.text;
  }
}

// The chain has 199 ELSE branches, more than the 128 levels at which parentheses are refused, so a
// long chain must not use up the nesting limit.
TEST(ProgramLanguage, ALongChainOfElseIfCompilesAndPicksItsBranch) {
  std::string chain = "if x = 0 then y = 0;";
  for (int k = 1; k < 200; ++k)
    chain += " else if x = " + std::to_string(k) + " then y = " + std::to_string(k) + ";";
  ProgramHarness p(chain);
  ASSERT_TRUE(p.compiled()) << p.compilation().error->text;
  p.set("x", 150);
  ASSERT_EQ(p.run(), kStatusOk);
  EXPECT_EQ(p.number("y"), 150);
}

// The unknown name is only noted and the program still compiles. y and z are assigned and time is
// in the data set, so agex alone gets a note.
TEST(ProgramLanguage, ANameNeitherInTheDataSetNorAssignedGetsANote) {
  ProgramHarness p("y = time + agex;\nif y > 1 then z = 1;");
  ASSERT_TRUE(p.compiled());
  ASSERT_EQ(p.compilation().notes.size(), 1u);
  EXPECT_EQ(p.compilation().notes[0].line, 1);
  EXPECT_EQ(p.compilation().notes[0].column, 12);
  EXPECT_NE(p.compilation().notes[0].text.find("agex"), std::string::npos);
}

struct FailureCase {
  const char* program;
  rt::ProgramFailure failure;
  int column;
};

// These programs compile, since the fault depends on values: a step of -0 is refused by the
// compiler, but BY k with k = 0 fails in the run. A missing subscript counts as out of range. Loop
// failures are placed at the DO, even when the cause is an assignment to the index inside the
// loop, and subscript failures at the array name.
TEST(ProgramLanguage, RunsThatCannotGoOnStopWithAFailureAndItsPlace) {
  // In the INDEX case RIGHT moves the x to the last of the 2,000 bytes of t. As s is blank, a
  // mismatch shows only at that byte, so one turn compares about 4 million bytes and the work runs
  // out well before 1,000 turns.
  const FailureCase cases[] = {
      {"array a{2} a1 a2; i = 3; y = a{i};", rt::ProgramFailure::kSubscriptOutOfRange, 30},
      {"array a{2} a1 a2; a{x} = 1;", rt::ProgramFailure::kSubscriptOutOfRange, 19},
      {"do i = 1 to x; end;", rt::ProgramFailure::kLoopControlMissing, 1},
      {"k = 0; do i = 1 to 5 by k; end;", rt::ProgramFailure::kLoopStepZero, 8},
      {"do i = 1 to 1e9; end;", rt::ProgramFailure::kTooMuchWork, 1},
      {"do i = 1 to 3; i = 1; end;", rt::ProgramFailure::kTooMuchWork, 1},
      // The work counts the bytes of text: a turn that moves some 130 KB
      // stops the run within 500 turns, not after 999,999 (72 s).
      {"length s $32767; do i = 1 to 999999; s = substr(s, 1, 32766) || 'x'; end;", rt::ProgramFailure::kTooMuchWork, 18},
      // INDEX counts the bytes it compares: 2,000 at each of 2,000 places.
      {"length s $4000 t $2000; t = 'x'; t = right(t); do i = 1 to 1000; n = index(s, t); end;", rt::ProgramFailure::kTooMuchWork, 48},
      {"do i = 1 to 3; i = .; end;", rt::ProgramFailure::kLoopControlMissing, 1},
  };
  for (const FailureCase& c : cases) {
    ProgramHarness p(c.program);
    ASSERT_TRUE(p.compiled()) << c.program;
    // The host sees only the status; the machine keeps the kind and the place of the failure for
    // the checks below.
    EXPECT_EQ(p.run(), rt::program_failure_status(c.failure)) << c.program;
    EXPECT_EQ(p.machine().last_failure(), c.failure) << c.program;
    EXPECT_EQ(p.machine().last_failure_site().column, c.column) << c.program;
    // The workspace stays usable: the next run starts afresh.
    EXPECT_EQ(p.run(), rt::program_failure_status(c.failure)) << c.program;
  }
  EXPECT_NE(rt::program_failure_text(rt::ProgramFailure::kSubscriptOutOfRange, {4, 9}).find("line 4, column 9"),
            std::string::npos);
}

// A million turns, and the turns of a loop over the characters of a text
// of some hundred bytes, are within the work a run may do.
TEST(ProgramLanguage, RunsWithinTheirWorkGoToTheirEnd) {
  // The index again ends one step past its limit, which shows that the last turn was made.
  ProgramHarness turns("do i = 1 to 1000000; end;");
  ASSERT_EQ(turns.run(), kStatusOk);
  EXPECT_EQ(turns.number("i"), 1000001);
  // LENGTH gives 5, the last nonblank position, and not the declared 300. The loop therefore meets
  // just the two blanks inside the text, and n, which the sum statement starts at 0, ends at 2.
  ProgramHarness characters(
      "length s $300 c $1; s = 'a b c'; do i = 1 to length(s); c = substr(s, i, 1); if c = ' ' then n + 1; end;");
  ASSERT_EQ(characters.run(), kStatusOk);
  EXPECT_EQ(characters.number("n"), 2);
}

TEST(ProgramLanguage, TheSymbolListDescribesEveryVariableAndArray) {
  ProgramHarness p("array v{2} x v2; v{1} = 1; plant = (time > w); label = 'yes'; u = name;");
  ASSERT_TRUE(p.compiled());
  ProgramSymbolList* list = p.machine().symbols();
  std::map<std::string, ProgramSymbol> by_name;
  for (int32_t k = 0; k < list->count; ++k) by_name[list->symbols[k].name] = list->symbols[k];
  ASSERT_EQ(by_name.size(), 9u);  // x v2 plant time w label u name v
  // The number is the variable's position in the fixture's input data set; 0 marks a variable that
  // is not in it, such as v2.
  EXPECT_EQ(by_name["x"].data_set_number, 2);
  // x is not assigned by name: the assignment to v{1} marks it, because x is the first element of
  // v.
  EXPECT_EQ(by_name["x"].flags, kProgramSymbolAssigned);
  EXPECT_EQ(by_name["v2"].data_set_number, 0);
  EXPECT_EQ(by_name["plant"].flags, kProgramSymbolAssigned);
  EXPECT_EQ(by_name["time"].flags, 0);
  EXPECT_EQ(by_name["time"].data_set_number, 1);
  EXPECT_EQ(by_name["label"].type, kProgramSymbolCharacter);
  EXPECT_EQ(by_name["label"].length, 3);
  EXPECT_EQ(by_name["u"].type, kProgramSymbolCharacter);
  // u takes its length from name, the variable assigned to it, as label takes 3 from its literal.
  EXPECT_EQ(by_name["u"].length, 8);
  EXPECT_EQ(by_name["name"].length, 8);
  EXPECT_EQ(by_name["v"].flags, kProgramSymbolArray | kProgramSymbolAssigned);
  EXPECT_EQ(by_name["v"].element_count, 2);
  // An array has no storage of its own to point to; its values lie in x and v2.
  EXPECT_EQ(by_name["v"].value, nullptr);
  // The lookup ignores case and returns an entry of the same list. A new target takes its place
  // after the names on its right side: x, v2, time, w, then plant at index 4.
  EXPECT_EQ(p.machine().find_symbol("PLANT"), &list->symbols[4]);  // after time and w
  EXPECT_EQ(p.machine().find_symbol("nothing"), nullptr);
}

}  // namespace
