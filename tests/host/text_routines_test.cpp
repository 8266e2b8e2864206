// Blank-padded fields and UTF-16 case mappings.
#include <climits>
#include <cstring>
#include <string>

#include "host/text_routines.h"
#include "host/utf16_case_tables.h"
#include "support/module_host.h"

namespace {

// Checks the byte and UTF-16 text routines against small literal cases. The fixture supplies the
// host state that some of them consult: the collation's activity steers name comparison, and the
// presence of a locale service decides who maps units above 127, so the tests that need the other
// path change that state before calling.
class TextRoutinesTest : public ModuleHostTest {};

TEST_F(TextRoutinesTest, TrimmedLengthMatchesAByteByByteScan) {
  // A null text counts as empty, whatever length comes with it.
  EXPECT_EQ(trimmed_length(nullptr, 5), 0);
  EXPECT_EQ(trimmed_length("        ", 8), 0);
  EXPECT_EQ(trimmed_length("x               ", 16), 1);
  // Only the blanks at the end are dropped: "ab  c   " gives 5, because the two inner blanks
  // count.
  for (const std::string s : {"", "a", "ab  c   ", "abcdefghijklmnop          ", "        x        "}) {
    int64_t expected = static_cast<int64_t>(s.size());
    while (expected > 0 && s[static_cast<size_t>(expected) - 1] == ' ') --expected;
    EXPECT_EQ(trimmed_length(s.data(), static_cast<int64_t>(s.size())), expected) << '"' << s << '"';
  }
  const char16_t text[] = u"ab  ";
  EXPECT_EQ(trimmed_length_utf16(text, 4), 2);
}

TEST_F(TextRoutinesTest, JustifyFieldMovesTheContentAndReportsItsLength) {
  struct Case {
    char mode;
    const char* expected;
    int32_t start;
  };
  // The field has 2 bytes of content and 8 spare, so 'C' starts it at 4 and 'R' at 8. A lower-case
  // letter works as a mode too, and the unknown mode 'x' leaves the content at 2.
  for (Case c : {Case{'C', "    ab    ", 4}, Case{'R', "        ab", 8}, Case{'l', "ab        ", 0},
                 Case{'x', "  ab      ", 2}}) {
    char field[] = "  ab      ";
    int32_t length = -1, start = -1;
    justify_field(field, 10, c.mode, &length, &start);
    EXPECT_STREQ(field, c.expected) << c.mode;
    EXPECT_EQ(length, 2);
    EXPECT_EQ(start, c.start);
  }
  char odd[] = "abc      ";  // 9 bytes, 6 spare: 3 blanks each side
  // Both output pointers may be null when the caller does not need the values.
  justify_field(odd, 9, 'c', nullptr, nullptr);
  EXPECT_STREQ(odd, "   abc   ");
  char blank[] = "    ";
  int32_t length = -1, start = -1;
  justify_field(blank, 4, 'C', &length, &start);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(start, 0);
}

TEST_F(TextRoutinesTest, CopyPaddedBlanksOrTerminates) {
  char out[8];
  std::memset(out, '#', sizeof out);
  // A positive size pads with blanks and writes no terminator, so the sixth byte keeps its '#'.
  EXPECT_EQ(copy_padded("abc", 3, out, 5), 3);
  EXPECT_EQ(std::string(out, 6), "abc  #");
  // A negative size asks for a terminated string in that many bytes: -3 leaves room for two
  // characters and the terminator, and the result counts the characters only.
  EXPECT_EQ(copy_padded("abc", 3, out, -3), 2);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(copy_padded(nullptr, 3, out, 4), 0);
  EXPECT_EQ(std::string(out, 4), "    ");
  EXPECT_EQ(copy_padded(nullptr, 3, out, -4), 0);
  EXPECT_EQ(out[0], '\0');
}

TEST_F(TextRoutinesTest, ComparisonsGiveTheSignedPositionOfTheFirstDifference) {
  EXPECT_EQ(compare_names_upcased("ab", 2, "AB  ", 4, 0), 0);
  // Positions count from 1 and the shorter name is read as if padded with blanks. The third byte
  // is therefore a blank against 'c', which is lower, hence -3.
  EXPECT_EQ(compare_names_upcased("ab", 2, "abc", 3, 0), -3);
  EXPECT_EQ(compare_names_upcased("abc", 3, "ab", 2, 0), 3);
  EXPECT_EQ(compare_names_upcased("abd", 3, "abc", 3, 0), 3);
  // The padding blank is 0x20 and so ranks above 0x01, which makes the shorter text the greater
  // one.
  EXPECT_EQ(compare_padded("ab", 2, "ab\x01", 3), 3);
  EXPECT_EQ(compare_padded("ab\x01", 3, "ab", 2), -3);
  EXPECT_EQ(compare_padded(nullptr, 0, "   ", 3), 0);
  EXPECT_EQ(compare_padded("abcdefghijk", 11, "abcdefghijK", 11), 11);
  EXPECT_EQ(compare_padded("abcdefghijK", 11, "abcdefghijk", 11), -11);
}

TEST_F(TextRoutinesTest, NameComparisonGoesToTheHostUnderAnActiveCollation) {
  host_.vector()->locale->collation->activity = 1;
  EXPECT_EQ(compare_names_upcased("ab", 2, "AB  ", 4, 0), 0);
  EXPECT_EQ(compare_names_upcased("abd", 3, "ABC", 3, 0), 3);
  // The comparisons give the same kind of result on either path, so this entry is what shows that
  // the host was used.
  EXPECT_EQ(host_.vector()->table_used[4], 1);
  host_.vector()->locale->collation->activity = 0;
}

TEST_F(TextRoutinesTest, Searches) {
  EXPECT_EQ(find_first_not_in_set("  x", 3, " ", 1), 2);
  EXPECT_EQ(find_first_not_in_set("   ", 3, " ", 1), -1);
  EXPECT_EQ(find_first_not_in_set("", 0, "", 0), -1);
  // With an empty set no byte can be a member, so the first byte already qualifies.
  EXPECT_EQ(find_first_not_in_set("ab", 2, "", 0), 0);
  EXPECT_EQ(find_text("abcabc", 6, "ca", 2), 2);
  // A length of -1 has the pattern measured up to its terminator.
  EXPECT_EQ(find_text("abcabc", 6, "cab", -1), 2);
  EXPECT_EQ(find_text("abc", 3, "abcd", 4), -1);
  // An empty pattern matches at 0, even when its pointer is null.
  EXPECT_EQ(find_text("abc", 3, nullptr, 0), 0);
  EXPECT_EQ(find_text("", 0, "a", 1), -1);
  EXPECT_EQ(find_byte("abc", 3, 'c'), 2);
  EXPECT_EQ(find_byte(nullptr, 3, 'c'), -1);
}

TEST_F(TextRoutinesTest, FormatIntegerFieldFillsWithAsterisksWhenTheNumberDoesNotFit) {
  struct Case {
    int32_t value, width;
    const char* expected;
    int32_t status;
  };
  // The minus sign takes a column, so -42 fits in 3 but not in 2, and INT32_MIN needs 11. A number
  // that does not fit leaves none of its digits in the field.
  for (Case c : {Case{-42, 3, "-42", 0}, Case{-42, 2, "**", kStatusNumberTooWide}, Case{7, 3, "  7", 0},
                 Case{10, 1, "*", kStatusNumberTooWide}, Case{0, 1, "0", 0},
                 Case{INT32_MIN, 11, "-2147483648", 0}, Case{INT32_MIN, 10, "**********", kStatusNumberTooWide}}) {
    char field[16] = {};
    EXPECT_EQ(format_integer_field(c.value, field, c.width), c.status) << c.value;
    EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.expected) << c.value;
  }
}

TEST_F(TextRoutinesTest, SmallByteRoutines) {
  EXPECT_EQ(is_all_byte(0xFF, "\xff\xff", 2), 1);
  EXPECT_EQ(is_all_char(' ', "  x", 3), 0);
  char buffer[100];
  std::memset(buffer, 'a', sizeof buffer);
  buffer[70] = 'b';
  // The new byte comes before the old one in the arguments: each 'a' becomes 'z'.
  replace_byte(buffer, 100, 'z', 'a');
  EXPECT_EQ(std::string(buffer, 100).find('a'), std::string::npos);
  EXPECT_EQ(buffer[70], 'b');
  const char source[] = "abcdefg";
  char x[3], y[4];
  char* const destinations[] = {x, y};
  const uint16_t lengths[] = {3, 4};
  // The pieces are taken one after another, 3 bytes and then the next 4, and get no terminator, so
  // the checks below pass explicit lengths.
  scatter_pieces(source, destinations, 2, lengths);
  EXPECT_EQ(std::string(x, 3), "abc");
  EXPECT_EQ(std::string(y, 4), "defg");
  EXPECT_EQ(safe_strlen(nullptr), 0);
  EXPECT_EQ(safe_wcslen(u"abc"), 3);
}

TEST_F(TextRoutinesTest, UpperMappingThroughTheTables) {
  // Without a locale service the units above 127 have to be mapped by the tables.
  host_.kernel_services()->locale_service = nullptr;
  struct Case {
    char16_t from, to;
  };
  // The last five units stay as they are, among them the micro sign, dotless i and final sigma,
  // for which Unicode does define capitals. 0x017F maps down into ASCII, to 'S'.
  for (Case c : {Case{u'a', u'A'}, Case{u'z', u'Z'}, Case{u'A', u'A'}, Case{0x00E0, 0x00C0}, Case{0x03C3, 0x03A3},
                 Case{0x0430, 0x0410}, Case{0xFF41, 0xFF21}, Case{0x017F, 0x0053}, Case{0x00B5, 0x00B5},
                 Case{0x00DF, 0x00DF}, Case{0x0131, 0x0131}, Case{0x03C2, 0x03C2}, Case{0xD800, 0xD800}}) {
    char16_t unit = c.from;
    fold_case_utf16(&unit, 1);
    EXPECT_EQ(static_cast<int>(unit), static_cast<int>(c.to)) << std::hex << static_cast<int>(c.from);
  }
}

TEST_F(TextRoutinesTest, UnitsAbove127GoToTheLocaleServiceWhenThereIsOne) {
  char16_t text[] = {u'a', 0x00B5, 0x00E0};
  fold_case_utf16(text, 3);
  EXPECT_EQ(text[0], u'A');
  EXPECT_EQ(text[1], 0x039C);  // the service maps the micro sign; the tables keep it
  EXPECT_EQ(text[2], 0x00C0);
}

TEST_F(TextRoutinesTest, LowerMappingComparesTextsIgnoringCase) {
  const char16_t a[] = {u'A', 0x00C0, 0x03A3, 0x0410, 0xFF21, 0x0181};
  const char16_t b[] = {u'a', 0x00E0, 0x03C3, 0x0430, 0xFF41, 0x0253};
  // The distance between the cases is not constant: 32 for 'A', but 210 from 0x0181 to 0x0253.
  EXPECT_TRUE(equal_ignore_case_utf16(a, 6, b, 6));
  EXPECT_FALSE(equal_ignore_case_utf16(a, 6, b, 5));
  const char16_t dotted[] = {0x0130}, plain_i[] = {u'i'};
  // Unicode's simple lower-case mapping takes 0x0130 to 'i' and 0x1E9E to 0x00DF; this comparison
  // keeps both pairs distinct.
  EXPECT_FALSE(equal_ignore_case_utf16(dotted, 1, plain_i, 1));
  const char16_t capital_sharp_s[] = {0x1E9E}, sharp_s[] = {0x00DF};
  EXPECT_FALSE(equal_ignore_case_utf16(capital_sharp_s, 1, sharp_s, 1));
}

TEST_F(TextRoutinesTest, CaseTablesKeepTheirPageLayout) {
  int pages = 0;
  for (int p = 0; p < kCasePageCount; ++p) {
    // A negative entry marks a page that has no stored block. Any other entry is the offset of a
    // block's first element, hence a multiple of the page size and below the total stored.
    if (kCasePageIndex[p] < 0) continue;
    EXPECT_EQ(kCasePageIndex[p] % kCasePageSize, 0);
    EXPECT_LT(kCasePageIndex[p], kCasePagesInUse * kCasePageSize);
    ++pages;
  }
  // The count of pages with a block has to agree with the constant that bounds the offsets above.
  EXPECT_EQ(pages, kCasePagesInUse);
}

}  // namespace
