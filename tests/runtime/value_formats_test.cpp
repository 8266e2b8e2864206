// Formatted values: what BESTw., w.d and $w. show, and the field a data set
// delivers for a formatted binding.
#include <gtest/gtest.h>

#include "missing_values.h"
#include "data/value_formats.h"

namespace {

struct Shown {
  double value;
  const char* format;
  const char* text;
};

TEST(ValueFormatsTest, NumbersInTheirFormat) {
  // The expected texts fill their width exactly. When space runs short, BESTw. gives up digits,
  // then turns to an exponent (1234567.5 in six columns is " 1E+06"); w.d gives up decimals
  // (123456 in 6.1) and shows stars once the whole digits do not fit (4.1). A negative value that
  // rounds to zero loses its sign.
  const Shown cases[] = {
      {74, "BEST12.", "          74"},
      {-3, "BEST4.", "  -3"},
      {0.1, "BEST12.", "         0.1"},
      {1.0 / 3, "BEST12.", "0.3333333333"},
      {-2.0 / 3, "BEST8.", "-0.66667"},
      {123456789012.0, "BEST8.", "1.23E+11"},
      {1e-10, "BEST12.", "       1E-10"},
      {1234567.5, "BEST6.", " 1E+06"},
      {-0.0, "BEST5.", "    0"},
      {2.5, "8.2", "    2.50"},
      {-0.001, "6.2", "  0.00"},
      {123456.0, "4.1", "****"},
      {123456.0, "6.1", "123456"},
      {make_missing_value(kMissingOrdinary), "BEST6.", "     ."},
      {make_missing_value(missing_letter_kind('C')), "BEST3.", "  C"},
      {make_missing_value(kMissingUnderscore), "5.2", "    _"},
  };
  for (const Shown& c : cases) {
    std::string error;
    const auto format = rt::parse_format(c.format, &error);
    ASSERT_TRUE(format) << error;
    std::string text = rt::format_number(c.value, *format);
    // The mark makes a failure say that the text outgrew its field.
    if (text.size() > static_cast<size_t>(format->width)) text = "overflow:" + text;
    EXPECT_EQ(text, c.text) << c.value << " in " << c.format;
  }
}

TEST(ValueFormatsTest, FormatsAreParsedOrRefused) {
  // Refused are a missing point, widths of 0 or 33, as many decimals as columns, and an unknown
  // name. The null error pointer shows that a caller may go without the message.
  for (const char* bad : {"BEST", "BEST0.", "BEST33.", "8.8", "$0.", "X12.", "", "12"})
    EXPECT_FALSE(rt::parse_format(bad, nullptr)) << bad;
  const auto f = rt::parse_format("best10.", nullptr);
  ASSERT_TRUE(f);
  EXPECT_EQ(rt::format_name(*f), "BEST10.");
  EXPECT_EQ(rt::format_name(*rt::parse_format("7.3", nullptr)), "7.3");
}

TEST(ValueFormatsTest, FieldsAreLeftAlignedToTheWidthAsked) {
  EXPECT_EQ(rt::formatted_field(1.5, rt::default_numeric_format(), 5), "1.5  ");
  EXPECT_EQ(rt::formatted_field(1.0 / 3, rt::default_numeric_format(), 4), "0.33");  // formatted again narrower
  // The format cuts the text to three characters first; blanks then fill the five asked for.
  EXPECT_EQ(rt::formatted_field("abcdef", *rt::parse_format("$3.", nullptr), 5), "abc  ");
  EXPECT_EQ(rt::format_number_exact(0.1), "0.1");
  EXPECT_EQ(rt::format_number_exact(make_missing_value(missing_letter_kind('Z'))), ".Z");
}

}  // namespace
