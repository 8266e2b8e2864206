// The functions of programming statements, each with hand-worked values,
// missing arguments included: a statistic is taken over the non-missing
// arguments; any other function of a missing number is missing, and a
// value outside a function's domain gives a missing value counted for the
// step's notes.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>

#include "missing_values.h"
#include "programs/program_calendar.h"
#include "tests/runtime/program_harness.h"

namespace {

const double kMissing = make_missing_value(kMissingOrdinary);

struct NumberCase {
  const char* expression;  // of the fixture's time, x, w (numbers) and name (a text)
  std::map<std::string, double> inputs;
  double expected;  // kMissing: a missing value
  rt::ProgramOutcome note;  // the kind of note the call adds, kValue for none
};

using O = rt::ProgramOutcome;

// Runs `prefix` y = expression; for each case and checks y and the note.
template <size_t N>
void expect_numbers(const std::string& prefix, const NumberCase (&cases)[N]) {
  for (const NumberCase& c : cases) {
    ProgramHarness p(prefix + "y = " + c.expression + ";");
    ASSERT_TRUE(p.compiled()) << c.expression << ": " << p.compilation().error->text;
    for (const auto& [name, value] : c.inputs) p.set(name, value);
    ASSERT_EQ(p.run(), kStatusOk) << c.expression;
    const double y = p.number("y");
    if (is_missing(c.expected))
      EXPECT_TRUE(is_missing(y)) << c.expression << " gave " << y;
    else
      EXPECT_NEAR(y, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.expression;
    if (c.note == O::kValue) continue;
    int64_t noted = 0;
    for (int32_t s = 0; s < static_cast<int32_t>(p.machine().program().sites.size()); ++s)
      noted += p.machine().outcome_count(c.note, s);
    EXPECT_EQ(noted, 1) << c.expression;
  }
}

TEST(ProgramFunctions, NumbersOfNumbers) {
  const NumberCase cases[] = {
      {"sum(1, x, 3)", {}, 4, O::kValue},
      {"sum(x, w)", {}, kMissing, O::kMissingOperand},
      {"mean(1, 2, x)", {}, 1.5, O::kValue},
      {"n(1, x, 3)", {}, 2, O::kValue},
      {"nmiss(1, x, .a)", {}, 2, O::kValue},
      {"cmiss(x, ' ', name, 1)", {}, 3, O::kValue},  // name is blank: missing
      {"cmiss(x, 'a', 1)", {{"x", 2}}, 0, O::kValue},
      // 2 4 4 4 5 5 7 9: mean 5, squares 32, so the sample variance is 32/7.
      {"var(2, 4, 4, 4, 5, 5, 7, 9)", {}, 32.0 / 7, O::kValue},
      {"std(2, 4, 4, 4, 5, 5, 7, 9, x)", {}, std::sqrt(32.0 / 7), O::kValue},
      {"std(3, x)", {}, kMissing, O::kMissingOperand},  // one value has no spread
      // Far from 0 the two-pass variance stays exact: 1e9 + 1, + 2, + 3.
      {"var(1000000001, 1000000002, 1000000003)", {}, 1, O::kValue},
      {"range(3, x, -1)", {}, 4, O::kValue},
      {"range(x, 5)", {}, 0, O::kValue},
      {"min(x, 4, -2) * 10 + max(x, 4, -2)", {}, -16, O::kValue},
      {"coalesce(x, w, 5, 6)", {}, 5, O::kValue},
      {"coalesce(x, w)", {}, kMissing, O::kValue},  // missing by definition, no fault
      {"sign(-2.5) * 100 + sign(0) * 10 + sign(x)", {{"x", 7}}, -99, O::kValue},
      {"sign(x)", {}, kMissing, O::kMissingOperand},
      {"log2(8) + log2(0.5)", {}, 2, O::kValue},
      {"log2(0)", {}, kMissing, O::kInvalidOperation},
      {"lgamma(5)", {}, std::log(24.0), O::kValue},
      {"lgamma(0.5)", {}, 0.5 * std::log(M_PI), O::kValue},
      {"lgamma(0)", {}, kMissing, O::kInvalidOperation},
      {"lgamma(x)", {}, kMissing, O::kMissingOperand},
      {"ifn(x > 1, 10, 20)", {{"x", 2}}, 10, O::kValue},
      {"ifn(x, 10, 20)", {}, 20, O::kValue},  // a missing condition is false
      {"ifn(x, 10, 20, 30)", {}, 30, O::kValue},
      {"ifn(x, 10, w)", {{"x", 0}}, kMissing, O::kValue},  // the chosen value itself is missing
      {"mod(7.5, 2) + round(2.346, 0.01) * 100", {}, 1.5 + 235, O::kValue},
      // A missing argument of a function that is no statistic gives a
      // missing value with its note; a statistic of missing values alone
      // has nothing to be taken over.
      {"abs(x)", {}, kMissing, O::kMissingOperand},
      {"int(x)", {}, kMissing, O::kMissingOperand},
      {"ceil(x)", {}, kMissing, O::kMissingOperand},
      {"floor(x)", {}, kMissing, O::kMissingOperand},
      {"round(x, 0.1)", {}, kMissing, O::kMissingOperand},
      {"round(2.5, x)", {}, kMissing, O::kMissingOperand},
      {"mod(x, 2)", {}, kMissing, O::kMissingOperand},
      {"mod(7, x)", {}, kMissing, O::kMissingOperand},
      {"log(x)", {}, kMissing, O::kMissingOperand},
      {"log10(x)", {}, kMissing, O::kMissingOperand},
      {"log2(x)", {}, kMissing, O::kMissingOperand},
      {"sqrt(x)", {}, kMissing, O::kMissingOperand},
      {"sum(x, .a)", {}, kMissing, O::kMissingOperand},
      {"mean(x, w)", {}, kMissing, O::kMissingOperand},
      {"max(x, w)", {}, kMissing, O::kMissingOperand},
      {"var(x, w, 1)", {}, kMissing, O::kMissingOperand},
      {"range(x, w)", {}, kMissing, O::kMissingOperand},
      {"n(x, w)", {}, 0, O::kValue},
      {"nmiss(x, w)", {}, 2, O::kValue},
      {"ifn(x, 10, 20, w)", {}, kMissing, O::kValue},  // the value for a missing condition is itself missing
  };
  expect_numbers("", cases);
}

TEST(ProgramFunctions, DatesOnTheGregorianCalendar) {
  // Day 0 is 1 January 1960, a Friday. 1 January 2000 is 40 * 365 + 10
  // leap days (1960 to 1996) = 14610; 29 February 2000 is 14610 + 31 + 28.
  const NumberCase cases[] = {
      {"mdy(1, 1, 1960)", {}, 0, O::kValue},
      {"mdy(12, 31, 1959)", {}, -1, O::kValue},
      {"mdy(2, 29, 2000)", {}, 14669, O::kValue},
      {"mdy(3, 1, 2000) - mdy(2, 28, 2000)", {}, 2, O::kValue},  // 2000 is a leap year
      {"mdy(3, 1, 1900) - mdy(2, 28, 1900)", {}, 1, O::kValue},  // 1900 is not
      {"mdy(2, 29, 1900)", {}, kMissing, O::kInvalidOperation},
      {"mdy(2, 29, 2100)", {}, kMissing, O::kInvalidOperation},     // a century is no leap year
      {"mdy(3, 1, 2400) - mdy(2, 28, 2400)", {}, 2, O::kValue},     // unless it divides by 400
      {"weekday('29FEB2020'd)", {}, 7, O::kValue},                  // a Saturday
      {"yrdif('28FEB2020'd, '01MAR2020'd, 'ACT/ACT')", {}, 2.0 / 366, O::kValue},
      {"mdy(4, 31, 2020)", {}, kMissing, O::kInvalidOperation},
      {"mdy(13, 1, 2020)", {}, kMissing, O::kInvalidOperation},
      {"mdy(x, 1, 2020)", {}, kMissing, O::kMissingOperand},
      {"mdy(1, 1, 25) - mdy(1, 1, 2025)", {}, 0, O::kValue},  // two-digit years from 1926
      {"mdy(1, 1, 26) - mdy(1, 1, 1926)", {}, 0, O::kValue},
      {"'29FEB2000'd", {}, 14669, O::kValue},
      {"'01jan70'd", {}, 3653, O::kValue},
      {"'14:30:15.5't", {}, 14 * 3600 + 30 * 60 + 15.5, O::kValue},
      {"'02JAN1960:00:01:00'dt", {}, 86400 + 60, O::kValue},
      {"year(x) * 10000 + month(x) * 100 + day(x)", {{"x", 14669}}, 20000229, O::kValue},
      {"year(x) * 10000 + month(x) * 100 + day(x)", {{"x", -1}}, 19591231, O::kValue},
      {"weekday(0) * 10 + weekday(2)", {}, 61, O::kValue},  // Friday, then Sunday
      {"qtr(mdy(3, 31, 2020)) * 10 + qtr(mdy(4, 1, 2020))", {}, 12, O::kValue},
      {"year(x)", {}, kMissing, O::kMissingOperand},
      // INTCK counts the boundaries crossed, so one day can be a year.
      {"intck('year', '31DEC2019'd, '01JAN2020'd)", {}, 1, O::kValue},
      {"intck('YEAR', '01JAN2019'd, '31DEC2019'd)", {}, 0, O::kValue},
      {"intck('month', '31JAN2020'd, '01FEB2020'd)", {}, 1, O::kValue},
      {"intck('month', '01FEB2020'd, '31JAN2020'd)", {}, -1, O::kValue},
      {"intck('month', '15NOV2019'd, '15FEB2020'd)", {}, 3, O::kValue},
      {"intck('qtr', '31MAR2020'd, '01APR2020'd)", {}, 1, O::kValue},
      {"intck('day', '28FEB2020'd, '01MAR2020'd)", {}, 2, O::kValue},
      {"intck('week', '19DEC2026'd, '20DEC2026'd)", {}, 1, O::kValue},  // Saturday to Sunday
      {"intck('week', '20DEC2026'd, '26DEC2026'd)", {}, 0, O::kValue},  // Sunday to Saturday
      // Across a year end every interval counts its boundary: 15 December
      // to 15 January is a quarter; Saturday 28 to Sunday 29 December 2019 a
      // week.
      {"intck('qtr', '15DEC2019'd, '15JAN2020'd)", {}, 1, O::kValue},
      {"intck('week', '28DEC2019'd, '29DEC2019'd)", {}, 1, O::kValue},
      {"intck('day', '31DEC2019'd, '01JAN2020'd)", {}, 1, O::kValue},
      {"intck('year', '01JAN2019'd, '31DEC2021'd)", {}, 2, O::kValue},
      {"intck('month', '31DEC2019'd, '01JAN2021'd)", {}, 13, O::kValue},
      {"intck('fortnight', 0, 1)", {}, kMissing, O::kInvalidOperation},
      {"intck('day', x, 1)", {}, kMissing, O::kMissingOperand},
      // INTNX: the beginning by default; the end of February of a leap year.
      {"intnx('month', '15JAN2020'd, 1) - '01FEB2020'd", {}, 0, O::kValue},
      {"intnx('month', '15FEB2020'd, 0, 'end') - '29FEB2020'd", {}, 0, O::kValue},
      {"intnx('month', '15FEB2021'd, 0, 'e') - '28FEB2021'd", {}, 0, O::kValue},
      {"intnx('month', '31JAN2020'd, 1, 'same') - '29FEB2020'd", {}, 0, O::kValue},
      {"intnx('month', '31JAN2021'd, 1, 's') - '28FEB2021'd", {}, 0, O::kValue},
      {"intnx('year', '29FEB2020'd, 1, 'sameday') - '28FEB2021'd", {}, 0, O::kValue},
      {"intnx('month', '10JAN2020'd, 0, 'middle') - '16JAN2020'd", {}, 0, O::kValue},
      {"intnx('month', '15JAN2020'd, -1) - '01DEC2019'd", {}, 0, O::kValue},
      {"intnx('qtr', '15MAY2020'd, 1) - '01JUL2020'd", {}, 0, O::kValue},
      {"intnx('qtr', '15MAY2020'd, 0, 'e') - '30JUN2020'd", {}, 0, O::kValue},
      {"intnx('year', '15MAY2020'd, -1, 'e') - '31DEC2019'd", {}, 0, O::kValue},
      {"intnx('week', '18DEC2026'd, 1) - '20DEC2026'd", {}, 0, O::kValue},  // Friday to the next Sunday
      {"intnx('week', '18DEC2026'd, 0, 'e') - '19DEC2026'd", {}, 0, O::kValue},
      {"intnx('day', '28FEB2020'd, 2) - '01MAR2020'd", {}, 0, O::kValue},
      // Month ends: a month on from 31 January ends on the leap day; the
      // month after December ends on 31 January; the quarter after November
      // begins the next year.
      {"intnx('month', '31JAN2020'd, 1, 'e') - '29FEB2020'd", {}, 0, O::kValue},
      {"intnx('month', '15DEC2019'd, 1, 'end') - '31JAN2020'd", {}, 0, O::kValue},
      {"intnx('qtr', '15NOV2019'd, 1) - '01JAN2020'd", {}, 0, O::kValue},
      {"intnx('year', '31DEC2019'd, 0, 'e') - '31DEC2019'd", {}, 0, O::kValue},
      {"intnx('month', '29FEB2020'd, 12, 's') - '28FEB2021'd", {}, 0, O::kValue},
      {"intnx('month', '29FEB2020'd, 48, 's') - '29FEB2024'd", {}, 0, O::kValue},
      {"intnx('month', 0, 1, 'sideways')", {}, kMissing, O::kInvalidOperation},
      {"intnx('year', 0, 100000)", {}, kMissing, O::kInvalidOperation},  // past year 9999
      // ACT/ACT: each calendar year's part over its own days.
      {"yrdif('01JAN2020'd, '01JAN2021'd, 'ACT/ACT')", {}, 1, O::kValue},
      {"yrdif('01JUL2019'd, '01JUL2020'd, 'act/act')", {}, 184.0 / 365 + 182.0 / 366, O::kValue},
      {"yrdif('01JUL2020'd, '01JUL2019'd, 'ACT/ACT')", {}, -(184.0 / 365 + 182.0 / 366), O::kValue},
      {"yrdif('15MAR2018'd, '15MAR2020'd, 'ACT/ACT')", {}, 292.0 / 365 + 1 + 74.0 / 366, O::kValue},
      {"yrdif(0, 1, '30/360')", {}, kMissing, O::kInvalidOperation},
      // A missing date, count or part gives a missing value with its note.
      {"month(x)", {}, kMissing, O::kMissingOperand},
      {"day(x)", {}, kMissing, O::kMissingOperand},
      {"weekday(x)", {}, kMissing, O::kMissingOperand},
      {"qtr(x)", {}, kMissing, O::kMissingOperand},
      {"mdy(1, x, 2020)", {}, kMissing, O::kMissingOperand},
      {"intck('month', 0, x)", {}, kMissing, O::kMissingOperand},
      {"intnx('month', x, 1)", {}, kMissing, O::kMissingOperand},
      {"intnx('month', 0, x, 'e')", {}, kMissing, O::kMissingOperand},
      {"yrdif(x, 0, 'ACT/ACT')", {}, kMissing, O::kMissingOperand},
      {"yrdif(0, x, 'ACT/ACT')", {}, kMissing, O::kMissingOperand},
  };
  expect_numbers("", cases);
}

// Every day of years 1 to 9999, in calendar order, is the day after the one
// before it, and takes apart into its year, month and day again; the days
// before 1 January 1 that a program can hold take apart into dates whose
// days count on the same way.
TEST(ProgramFunctions, TheCalendarCountsEveryDayOfItsYearsInOrder) {
  std::optional<int64_t> previous;
  int64_t mismatches = 0;
  for (int64_t year = 1; year <= 9999; ++year)
    for (int32_t month = 1; month <= 12; ++month)
      for (int32_t day = 1; day <= rt::days_in_month(year, month); ++day) {
        const std::optional<int64_t> date = rt::date_from_civil(year, month, day);
        const rt::CivilDate back = rt::civil_from_date(date.value_or(0));
        mismatches += !date || (previous && *date != *previous + 1) || back.year != year || back.month != month ||
                      back.day != day;
        previous = date;
      }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(*rt::date_from_civil(1, 1, 1), -715509);  // 1959 years of 365 days and 474 leap days before 1960
  const rt::CivilDate early = rt::civil_from_date(-3999999);
  const rt::CivilDate next = rt::civil_from_date(-3999998);
  EXPECT_TRUE(next.day == early.day + 1 || (next.day == 1 && (next.month == early.month + 1 || next.month == 1)));
}

TEST(ProgramFunctions, TodayIsTheLocalCalendarDate) {
  ProgramHarness p("y = today();");
  ASSERT_TRUE(p.compiled());
  ASSERT_EQ(p.run(), kStatusOk);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ProgramHarness q("y = mdy(" + std::to_string(local.tm_mon + 1) + ", " + std::to_string(local.tm_mday) + ", " +
                   std::to_string(local.tm_year + 1900) + ");");
  ASSERT_EQ(q.run(), kStatusOk);
  // A run across midnight sees the next day.
  EXPECT_LE(std::fabs(p.number("y") - q.number("y")), 1);
}

struct TextCase {
  const char* expression;
  const char* name;  // the fixture's name variable (8 characters)
  const char* expected;  // shown between bars, trailing blanks included
};

TEST(ProgramFunctions, Texts) {
  const TextCase cases[] = {
      {"upcase('aBc 1')", "", "ABC 1"},
      {"lowcase(name)", "ANN", "ann     "},
      {"propcase('hello WORLD-wide (ab)')", "", "Hello World-Wide (Ab)"},
      {"substr('abcdef', 2, 3)", "", "bcd"},
      {"substr('abcdef', 4)", "", "def"},
      {"substr(name, 2, 2)", "annie", "nn"},
      {"substr('abc', 5)", "", ""},         // past the end: blank, with a note
      {"substr('abc', 2, 9)", "", "bc"},    // cut back to the end, with a note
      {"trim(name) || 'x'", "ann", "annx"},
      {"trim(name) || 'x'", "", " x"},      // a blank text trims to one blank
      {"strip('  a b  ') || 'x'", "", "a bx"},
      {"strip(name) || 'x'", "", "x"},
      {"left('  ab') || 'x'", "", "ab  x"},
      {"right('ab  ') || 'x'", "", "  abx"},
      {"name || '!'", "ann", "ann     !"},  // a variable keeps its trailing blanks
      {"scan('a b,c', 2)", "", "b"},
      {"scan('  a b,c', -1)", "", "c"},
      {"scan('a b,c', 4)", "", ""},
      {"scan('x;y;;z', 3, ';')", "", "z"},
      {"cats(' a ', 1.5, name, 'b')", "ann", "a1.5annb"},
      {"cats(x)", "", "."},  // a missing number shows as a period
      {"catx('-', 'a', ' ', 'b ', 3)", "", "a-b-3"},
      {"compress(' a b c ')", "", "abc"},
      {"compress('a-b c', '- ')", "", "abc"},
      {"tranwrd('a cat and a cat', 'cat', 'tiger')", "", "a tiger and a tiger"},
      {"tranwrd('aaa', 'a', 'bb')", "", "bbbbbb"},
      {"ifc(w > 1, 'big', 'small')", "", "small"},  // w is missing: false
      {"ifc(w, 'yes', 'no', 'unknown')", "", "unknown"},
      {"put(3.14159, 8.2)", "", "    3.14"},
      {"put(x, best6.)", "", "     ."},
      {"put(name, $5.)", "annabel", "annab"},
      {"input(' xy', $3.)", "", "xy"},
      // Blank texts and missing numbers as arguments: a blank text is a
      // text like any other; a missing position, count or number gives a
      // blank text, or shows as a period where a number is written.
      {"upcase(name) || 'x'", "", "        x"},
      {"propcase(name) || 'x'", "", "        x"},
      {"left(name) || 'x'", "", "        x"},
      {"compress(name) || 'x'", "", "x"},
      {"tranwrd(name, 'a', 'b') || 'x'", "", "        x"},
      {"substr('abc', x)", "", ""},
      {"substr('abc', 1, x)", "", ""},
      {"scan('a b', x)", "", ""},
      {"catx('-', 'a', x, 'b')", "", "a-.-b"},
      {"put(x, 8.2)", "", "       ."},
  };
  for (const TextCase& c : cases) {
    ProgramHarness p(std::string("length t $ 100; t = '|' || ") + c.expression + " || '|';");
    ASSERT_TRUE(p.compiled()) << c.expression << ": " << p.compilation().error->text;
    if (*c.name != 0) p.set_text("name", c.name);
    ASSERT_EQ(p.run(), kStatusOk) << c.expression;
    EXPECT_EQ(p.text("t"), std::string("|") + c.expected + "|") << c.expression;
  }
}

TEST(ProgramFunctions, NumbersOfTexts) {
  const NumberCase cases[] = {
      {"length('ab  ')", {}, 2, O::kValue},
      {"length(name)", {}, 1, O::kValue},  // a blank text is one long
      {"index('banana', 'an')", {}, 2, O::kValue},
      {"index('banana', 'x')", {}, 0, O::kValue},
      {"index('banana', name)", {}, 0, O::kValue},  // a blank padded name is looked for with its blanks
      {"find('Banana', 'AN', 'i')", {}, 2, O::kValue},
      {"find('banana', 'an', 3)", {}, 4, O::kValue},
      {"find('banana', 'an', -3)", {}, 2, O::kValue},  // leftwards from position 3
      {"find('banana', 'an', -6)", {}, 4, O::kValue},
      {"find('banana', 'an', -1)", {}, 0, O::kValue},
      {"find('banana', 'an', 'i', 5)", {}, 0, O::kValue},
      {"find('banana', 'an', x)", {}, kMissing, O::kMissingOperand},
      {"input('12.5', 8.)", {}, 12.5, O::kValue},
      {"input('125', 8.1)", {}, 12.5, O::kValue},  // no decimal point: one digit after it
      {"input('1.25', 8.1)", {}, 1.25, O::kValue},
      {"input('123456', 3.)", {}, 123, O::kValue},  // the first 3 characters
      {"input('.', best12.)", {}, kMissing, O::kValue},
      {"input('12x', best12.)", {}, kMissing, O::kInvalidOperation},
      {"sum(of v1-v3) + mean(of a{*}) * 10", {}, 6 + 20, O::kValue},
      {"n(of a[*], x)", {}, 3, O::kValue},
      {"cmiss(of a{*} name)", {}, 1, O::kValue},
      {"index(name, 'a')", {}, 0, O::kValue},
      {"length(name) + index('a b', ' ')", {}, 3, O::kValue},
      {"find('abc', name)", {}, 0, O::kValue},
      {"input(name, 8.)", {}, kMissing, O::kValue},  // a blank text reads as a missing number
  };
  expect_numbers("array a{3} v1-v3 (1 2 3); ", cases);
}

}  // namespace
