// System options, registry values, macro variables, test switches, name
// values and time, driven through the module's host entries.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/host_entries.h"
#include "host/kernel_name_values.h"
#include "host/registry.h"
#include "support/module_host.h"
#include "programs/symbol_table.h"
#include "host/system_options.h"
#include "memory/utility_files.h"
#include "sort/record_sort.h"

namespace {

// Drives the option, registry, symbol and name value services from both sides of the fixture's
// host_ object: a test puts state in through host_'s own objects, then reads it back through the
// host_ functions or the KernelServices table, as a module would. Names go in with an explicit
// length, and answers come back through out parameters beside a status. A status of 0 is success
// and failures are mostly checked as negative, while the name check answers 1 for an invalid name.
class OptionServicesTest : public ModuleHostTest {};

TEST_F(OptionServicesTest, OptionsStatementsSetWhatTheServicesAnswer) {
  // One statement mixes the accepted forms: a bare switch whose NO prefix stores THREADS as 0,
  // blanks around the equals sign, lower-case names and values, and a quoted value that contains a
  // blank.
  host_.options().apply_statement("options nothreads cpucount = 3 validvarname=any debug='SYN SEM' linesize=80");
  double value = -1;
  EXPECT_EQ(host_get_numeric_option("THREADS", 7, 0, 0, 0, &value, 0, 0), 0);
  EXPECT_EQ(value, 0);
  // The length 10 counts two trailing blanks, which the lookup must ignore.
  EXPECT_EQ(host_get_numeric_option("CPUCOUNT  ", 10, 0, 0, 0, &value, 0, 0), 0);
  EXPECT_EQ(value, 3);
  const char* text = nullptr;
  int32_t length = 0;
  EXPECT_EQ(host_get_text_option("VALIDVARNAME", 12, 0, 0, 0, &text, &length, 0, nullptr), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "ANY");
  EXPECT_STREQ(host_get_option_text("DEBUG", nullptr), "SYN SEM");
  EXPECT_EQ(host_.options().line_size(), 80);
  // A text option asked for as a number fails just as an unknown name does.
  EXPECT_LT(host_get_numeric_option("VALIDVARNAME", 12, 0, 0, 0, &value, 0, 0), 0);
  EXPECT_LT(host_get_numeric_option("NOSUCH", 6, 0, 0, 0, &value, 0, 0), 0);
}

TEST_F(OptionServicesTest, DefaultsAndBadOptionsStatements) {
  // Until DEBUG is set the answer is a null pointer, not an empty string, so callers must test for
  // null.
  EXPECT_EQ(host_get_option_text("DEBUG", nullptr), nullptr);
  double value = 0;
  EXPECT_GE(host_get_numeric_option("CPUCOUNT", 8, 0, 0, 0, &value, 0, 0), 0);
  EXPECT_GE(value, 1);
  EXPECT_EQ(host_.options().line_size(), rt::kDefaultLineSize);
  // 64 and 256 are the inclusive ends of the range; 63 and 257 are among the refused statements
  // below.
  host_.options().apply_statement("options linesize=64");
  host_.options().apply_statement("options linesize=256");
  EXPECT_EQ(host_.options().line_size(), 256);
  EXPECT_EQ(host_.options().number("DATAMEMORY"), 0.0);
  // Suffixes are powers of 1024 in either case: 64K is 64 * 1024 = 65536, and 3g is 3 * 1024^3.
  host_.options().apply_statement("options datamemory=64K");
  EXPECT_EQ(host_.options().number("DATAMEMORY"), 65536.0);
  host_.options().apply_statement("options datamemory=3g");
  EXPECT_EQ(host_.options().number("DATAMEMORY"), 3.0 * 1024 * 1024 * 1024);
  // Sizes must be whole, unsigned numbers with a known suffix, so a sign, T, a lone K and 1.5M are
  // all refused.
  for (const char* bad : {"options datamemory=-1", "options datamemory=1T", "options datamemory=K",
                          "options datamemory=1.5M", "options cpucount=0", "options cpucount=many", "options validvarname=v6",
                          "options frobnicate", "options threads=yes", "options debug='open", "options linesize=63",
                          "options linesize=257", "options linesize=wide", "options linesize=80.5"}) {
    EXPECT_THROW(host_.options().apply_statement(bad), std::runtime_error) << bad;
  }
}

// DATAMEMORY= bounds the memory the work files may hold and the sort's keys
// as it bounds a data set's values; 0 gives back the defaults.
TEST_F(OptionServicesTest, DataMemoryBoundsTheWorkFilesAndTheSort) {
  const int64_t streams = rt::StreamMemory::default_budget();
  struct Case {
    const char* value;
    int64_t streams;
    int64_t sort;
  };
  // The option can lower a budget but not raise it: 1M gives the sort 1048576 bytes and the
  // streams the smaller of that and their default, while 64G leaves both at their defaults.
  for (const Case& c : {Case{"1M", std::min<int64_t>(streams, 1 << 20), 1 << 20},
                        Case{"64G", streams, rt::kDefaultSortMemoryBytes},
                        Case{"0", streams, rt::kDefaultSortMemoryBytes}}) {
    host_.options().set("DATAMEMORY", c.value);
    host_.apply_memory_options();
    // Both setters return the budget they replace, so each check reads the value just applied and
    // puts the default back in the same call. Without that, the sort's budget, set by a free
    // function outside host_, could carry over into later tests.
    EXPECT_EQ(host_.utility_files().memory().set_budget(streams), c.streams) << c.value;
    EXPECT_EQ(rt::set_sort_memory_budget(rt::kDefaultSortMemoryBytes), c.sort) << c.value;
  }
}

TEST_F(OptionServicesTest, NameCheckFollowsValidVarName) {
  struct Case {
    const char* rule;
    const char* name;
    int32_t length;
    int32_t result;
  };
  // Trailing blanks within the length do not count against a name, but a name of blanks alone is
  // invalid. The 33 letters are one over the limit of 32, and ANY admits blanks and hyphens but
  // still refuses a tab.
  for (Case c : {Case{"V7", "age     ", 8, 0}, Case{"V7", "_x1", 3, 0}, Case{"V7", "1x", 2, 1},
                 Case{"V7", "a b", 3, 1}, Case{"V7", "        ", 8, 1},
                 Case{"V7", "abcdefghijabcdefghijabcdefghijabc", 33, 1},
                 Case{"ANY", "a b-c", 5, 0}, Case{"ANY", "a\tb", 3, 1}, Case{"UPCASE", "a-b", 3, 1}}) {
    host_.options().set("VALIDVARNAME", c.rule);
    // The check may rewrite the name it is given, so it gets a writable copy and not the literal.
    std::string name = c.name;
    EXPECT_EQ(host_check_name(0, name.data(), c.length), c.result) << c.rule << " " << c.name;
  }
  host_.options().set("VALIDVARNAME", "UPCASE");
  char name[] = "age_1 ";
  EXPECT_EQ(host_check_name(0, name, 6), 0);
  EXPECT_STREQ(name, "AGE_1 ");
  EXPECT_EQ(host_max_name_length(), 32);
}

TEST_F(OptionServicesTest, NameCheckRepairsInvalidNamesInPlace) {
  struct Case {
    const char* rule;
    const char* field;
    const char* repaired;
  };
  // Each refused character becomes an underscore and the field keeps its size. A leading digit
  // gets an underscore put before it, which uses up a trailing blank if there is one: "1x  "
  // becomes "_1x ". The full field "12" has no spare blank, so its last character is lost and "_1"
  // remains.
  for (Case c : {Case{"V7", "a b   ", "a_b   "}, Case{"V7", "1x  ", "_1x "}, Case{"V7", "12", "_1"},
                 Case{"V7", "Dose1.5 ", "Dose1_5 "}, Case{"UPCASE", "a-b ", "A_B "}, Case{"ANY", "a b-c", "a b-c"},
                 Case{"ANY", "c\t1\n2 ", "c_1_2 "}, Case{"V7", "c\t1 ", "c_1 "}}) {
    host_.options().set("VALIDVARNAME", c.rule);
    std::string field = c.field;
    host_check_name(0, field.data(), static_cast<int32_t>(field.size()));
    EXPECT_EQ(field, c.repaired) << c.rule << " " << c.field;
  }
}

TEST_F(OptionServicesTest, FieldFormatting) {
  char field[17] = {};
  // A negative width aligns to the left in that many columns; a positive one, as in the next call,
  // aligns to the right.
  EXPECT_EQ(host_format_integer_field(42, -15, field), 0);
  EXPECT_EQ(std::string(field, 15), "42             ");
  EXPECT_EQ(host_format_integer_field_2(7, 2, field), 0);
  EXPECT_EQ(std::string(field, 2), " 7");
  // A number that does not fit fills the field with asterisks, so no cut-off digits can pass for a
  // value.
  EXPECT_EQ(host_format_integer_field_2(123, 2, field), kStatusNumberTooWide);
  EXPECT_EQ(std::string(field, 2), "**");
  // Digits are rounded to fit the width: "0." and six digits fill the 8 columns.
  EXPECT_EQ(host_format_double_field(0.1234567890123, -8, 99, field), 0);
  EXPECT_EQ(std::string(field, 8), "0.123457");
  EXPECT_EQ(host_format_double_field(std::nan(""), -8, 99, field), 0);
  EXPECT_EQ(std::string(field, 8), ".       ");
  // "-1.5e+300" would need 9 columns, so the mantissa is rounded to one digit, giving 7 characters
  // and a blank.
  EXPECT_EQ(host_format_double_field(-1.5e300, -8, 99, field), 0);
  EXPECT_EQ(std::string(field, 8), "-2e+300 ");
}

TEST_F(OptionServicesTest, NamesCompareIgnoringCaseAndTrailingBlanks) {
  char text[] = "_all_   ";
  host_upcase_text(text, 5);
  EXPECT_STREQ(text, "_ALL_   ");
  EXPECT_EQ(host_compare_name("_all_", text, 8), 0);
  EXPECT_NE(host_compare_name("_all", text, 8), 0);
  EXPECT_NE(host_compare_name(nullptr, text, 8), 0);
  EXPECT_EQ(host_compare_names_locale("ab", 2, "AB  ", 4, 0), 0);
  // The names first differ at position 3, where the shorter one has ended; the minus sign puts it
  // first.
  EXPECT_EQ(host_compare_names_locale("ab", 2, "abc", 3, 0), -3);
}

TEST_F(OptionServicesTest, RegistryKeysAndValuesWithTheirStatuses) {
  // The last backslash separates the key from the value name, so LOGSCALE lands in the ROZEZE key.
  // The next line spells that key in lower case, and all the values are still found through one
  // opened key.
  host_.registry().set_from_setting("\\PRODUCTS\\QUOR\\ROZEZE\\LOGSCALE=YES");
  host_.registry().set_double("\\products\\quor\\rozeze", "FACTOR", 1.0);
  host_.registry().set_integer("\\PRODUCTS\\QUOR\\ROZEZE", "COUNT", 0);
  void* missing = nullptr;
  const char other[] = "\\PRODUCTS\\NONE";
  EXPECT_EQ(host_registry_open_key(nullptr, 0, other, static_cast<int32_t>(std::strlen(other)), &missing),
            kStatusRegistryKeyMissing);

  const char path[] = "\\PRODUCTS\\QUOR\\ROZEZE";
  void* key = nullptr;
  ASSERT_EQ(host_registry_open_key(nullptr, 0, path, static_cast<int32_t>(std::strlen(path)), &key), 0);
  char buffer[256];
  int32_t type = 0, size = sizeof buffer;
  EXPECT_EQ(host_registry_read_value(nullptr, key, "LOGSCALE", 8, &type, buffer, &size), 0);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "YES");
  // The size is the buffer's capacity on entry and the value's length on return, so it must be
  // reset before each read.
  size = sizeof buffer;
  EXPECT_EQ(host_registry_read_value(nullptr, key, "factor", 6, &type, buffer, &size), 0);
  EXPECT_EQ(type, 2);
  double factor = 0;
  std::memcpy(&factor, buffer, 8);
  EXPECT_EQ(factor, 1.0);
  size = sizeof buffer;
  EXPECT_EQ(host_registry_read_value(nullptr, key, "COUNT", 5, &type, buffer, &size), 0);
  EXPECT_EQ(type, 5);
  size = 2;
  EXPECT_LT(host_registry_read_value(nullptr, key, "LOGSCALE", 8, &type, buffer, &size), 0);  // no room
  size = sizeof buffer;
  const HostStatus absent = host_registry_read_value(nullptr, key, "NOPE", 4, &type, buffer, &size);
  // Only the bits under the mask identify a missing value, so the whole status is not compared.
  EXPECT_EQ(static_cast<uint32_t>(absent) & kRegistryValueMissingMask,
            static_cast<uint32_t>(kStatusRegistryValueMissing) & kRegistryValueMissingMask);
  EXPECT_EQ(host_registry_close_key(nullptr, key), 0);
  // A closed key is refused by a second close and by a later read.
  EXPECT_LT(host_registry_close_key(nullptr, key), 0);
  size = sizeof buffer;
  EXPECT_LT(host_registry_read_value(nullptr, key, "LOGSCALE", 8, &type, buffer, &size), 0);
  // A setting needs both a key path before the name and an equals sign after it.
  EXPECT_THROW(host_.registry().set_from_setting("LOGSCALE=YES"), std::runtime_error);
  EXPECT_THROW(host_.registry().set_from_setting("\\KEY\\NAME"), std::runtime_error);
}

TEST_F(OptionServicesTest, SwitchesAndMacroVariablesThroughTheSymbolHandle) {
  void* symbols = host_parser_request_277(host_.procedure_context().program_context, 8);
  ASSERT_NE(symbols, nullptr);
  double value = 0;
  // A failed read overwrites the 0 in value with NaN.
  EXPECT_LT(host_read_switch(symbols, "_testthreadlevelize", 19, &value, 0, 0), 0);
  EXPECT_TRUE(std::isnan(value));
  host_.symbols().set_switch("_TESTTHREADlevelize", 2);
  EXPECT_EQ(host_read_switch(symbols, "_testthreadlevelize", 19, &value, 0, 0), 0);
  EXPECT_EQ(value, 2);
  char seed[32];
  // The width of 20 puts 15 blanks before the 5 digits, and the macro variable must keep them.
  std::snprintf(seed, sizeof seed, "%20lld", 12345LL);
  EXPECT_EQ(host_set_macro_variable(symbols, "SYSRANDOM", 9, seed, 20), 0);
  EXPECT_EQ(host_.symbols().macro("sysrandom"), std::string("               12345"));
  EXPECT_LT(host_set_macro_variable(nullptr, "SYSRANEND", 9, seed, 20), 0);
  EXPECT_FALSE(host_.symbols().macro("SYSRANEND").has_value());
}

TEST_F(OptionServicesTest, NameValuesFromTheMachineTheEnvironmentAndTheHost) {
  KernelServices* ks = host_.kernel_services();
  int64_t count = 0, size = 8;
  // Name lengths count UTF-16 characters, while the size counts bytes.
  EXPECT_EQ(ks->name_value_get(ks, u"host.cpucount", 13, kNameValueInteger, &count, &size), 0);
  EXPECT_GE(count, 1);
  EXPECT_EQ(ks->debug_switch(ks, u"host.cpucorecount", 17), 1);
  EXPECT_EQ(ks->name_value_get(ks, u"host.cpucorecount", 17, kNameValueInteger, &count, &size), 0);
  EXPECT_GE(count, 1);

  setenv("QAX_RNG_METHOD", "MTHYBRID", 1);
  char16_t text[16] = {};
  size = sizeof text;
  EXPECT_EQ(ks->name_value_get(ks, u"OSENV.QAX_RNG_METHOD", 20, kNameValueText, text, &size), 0);
  // Eight characters of two bytes each, with no terminator counted.
  EXPECT_EQ(size, 16);
  EXPECT_EQ(std::u16string(text, 8), u"MTHYBRID");
  size = 8;
  EXPECT_EQ(ks->name_value_get(ks, u"OSENV.QAX_RNG_METHOD", 20, kNameValueInteger, &count, &size),
            kStatusNameValueWrongType);
  size = 4;
  EXPECT_LT(ks->name_value_get(ks, u"OSENV.QAX_RNG_METHOD", 20, kNameValueText, text, &size), 0);
  unsetenv("QAX_RNG_METHOD");
  // Removing the variable takes effect at once, so the environment is read at each request and not
  // kept from the earlier ones.
  EXPECT_EQ(ks->name_value_get(ks, u"OSENV.QAX_RNG_METHOD", 20, kNameValueText, text, &size),
            kStatusNameValueMissing);
  EXPECT_EQ(ks->debug_switch(ks, u"OSENV.QAX_KQNR_DEBUG", 20), 0);

  // The value is set as text and converted to the type the caller asks for.
  host_.name_values().set("kqbug.RNGSEED", "12345");
  double seed = 0;
  size = 8;
  EXPECT_EQ(ks->name_value_get(ks, u"kqbug.RNGSEED", 13, kNameValueDouble, &seed, &size), 0);
  EXPECT_EQ(seed, 12345);
}

TEST_F(OptionServicesTest, TranscoderAndTimeParts) {
  KernelServices* ks = host_.kernel_services();
  char16_t out[4];
  int64_t written = 0;
  // The capacity and the written count are in bytes: three characters need 6, so 8 is enough and
  // the 4 given below is refused.
  EXPECT_EQ(ks->transcoder->transcode(ks->transcoder, "abc", 3, out, 8, &written, 0), 0);
  EXPECT_EQ(written, 6);
  EXPECT_EQ(std::u16string(out, 3), u"abc");
  EXPECT_LT(ks->transcoder->transcode(ks->transcoder, "abc", 3, out, 4, &written, 0), 0);

  EXPECT_GT(host_current_time(), 1.9e9);  // seconds since 1960
  // Day 100 at 13:07:42.5; the whole days must drop out, and the seconds keep their fraction.
  const double t = 86400.0 * 100 + 13 * 3600 + 7 * 60 + 42.5;
  EXPECT_EQ(host_time_part_a(t), 13);
  EXPECT_EQ(host_time_part_b(t), 7);
  EXPECT_EQ(host_time_part_c(t), 42.5);
}

}  // namespace
