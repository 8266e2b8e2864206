// Numbers written as text, read as the data sets' numeric cells are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/number_text.h"
#include "missing_values.h"

namespace {

// Reads a table of texts through read_number_text and checks the reading and, for texts read as
// numbers, the value. Blank texts and a lone point count as numbers too, with a missing value, so
// a caller must test the value for missing as well as the reading.
TEST(NumberTextTest, ReadsNumbersAndMissingValuesAndRefusesOtherTexts) {
  struct Case {
    const char* text;
    NumberText reading;
    double value;  // for kNumber: the value, or a missing value of the kind expected
  };
  const double missing = make_missing_value(kMissingOrdinary);
  // The range is judged on the whole number, not on its exponent: "-0.001e312" is -1e309 and too
  // large, while "0.001e311" is 1e308 and fits. Words and hexadecimal forms that strtod would
  // accept are refused.
  const Case cases[] = {
      {"1.5", NumberText::kNumber, 1.5},
      {"  -1.5e3   ", NumberText::kNumber, -1500},
      {"+2", NumberText::kNumber, 2},
      {".5", NumberText::kNumber, 0.5},
      {"5.", NumberText::kNumber, 5},
      {"1E+2", NumberText::kNumber, 100},
      {"0.1", NumberText::kNumber, 0.1},  // correctly rounded
      {"4.9e-324", NumberText::kNumber, 4.9e-324},
      {"1e-400", NumberText::kNumber, 0},
      {"12345678901234567890e-420", NumberText::kNumber, 0},
      {"", NumberText::kNumber, missing},
      {"        ", NumberText::kNumber, missing},
      {" . ", NumberText::kNumber, missing},
      {".a", NumberText::kNumber, make_missing_value(missing_letter_kind('A'))},
      {".Z", NumberText::kNumber, make_missing_value(missing_letter_kind('Z'))},
      {"._", NumberText::kNumber, make_missing_value(kMissingUnderscore)},
      {"1e400", NumberText::kOutOfRange, 0},
      {"-0.001e312", NumberText::kOutOfRange, 0},
      {"0.001e311", NumberText::kNumber, 1e308},
      {"x", NumberText::kNotANumber, 0},
      {"abc", NumberText::kNotANumber, 0},
      {"1x", NumberText::kNotANumber, 0},
      {"1 2", NumberText::kNotANumber, 0},
      {"1e", NumberText::kNotANumber, 0},
      {"e5", NumberText::kNotANumber, 0},
      {"-", NumberText::kNotANumber, 0},
      {"--1", NumberText::kNotANumber, 0},
      {"1.2.3", NumberText::kNotANumber, 0},
      {"..", NumberText::kNotANumber, 0},
      {".1a", NumberText::kNotANumber, 0},
      {"inf", NumberText::kNotANumber, 0},
      {"NaN", NumberText::kNotANumber, 0},
      {"0x10", NumberText::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // No case expects -7, so a value left unwritten by a successful reading shows up.
    double value = -7;
    const NumberText reading = read_number_text(c.text, static_cast<int64_t>(std::strlen(c.text)), &value);
    EXPECT_EQ(reading, c.reading);
    // The value column means nothing for the other readings, so it is not compared.
    if (c.reading != NumberText::kNumber) continue;
    // Missing values are NaNs and never compare equal, so their kinds are compared instead.
    if (is_missing(c.value)) {
      EXPECT_TRUE(is_missing(value));
      EXPECT_EQ(missing_kind(value), missing_kind(c.value));
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
  // A number too small for a double keeps its sign; the text ends at its
  // length, whatever follows.
  double value = 0;
  EXPECT_EQ(read_number_text("-1e-400", 7, &value), NumberText::kNumber);
  EXPECT_TRUE(std::signbit(value));
  EXPECT_EQ(read_number_text("12x", 2, &value), NumberText::kNumber);
  EXPECT_EQ(value, 12);
}

}  // namespace
