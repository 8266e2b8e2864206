// The forms of CSV text the data-set reader accepts, as a table: each form
// against the values it must give. The end-to-end suite reads the same
// forms through a whole step (tests/programs/data).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_table.h"
#include "missing_values.h"

namespace {

struct CsvForm {
  const char* name;
  const char* text;
  std::vector<std::string> notes;  // the values of the character column "note"
};

TEST(CsvForms, EachAcceptedFormGivesItsValues) {
  const CsvForm forms[] = {
      {"line feeds", "time,note\n1,a\n2,b\n", {"a", "b"}},
      {"CRLF", "time,note\r\n1,a\r\n2,b\r\n", {"a", "b"}},
      {"byte-order mark", "\xEF\xBB\xBFtime,note\n1,a\n2,b\n", {"a", "b"}},
      {"doubled quotes", "time,note\n1,\"said \"\"yes\"\"\"\n2,\"\"\"\"\n", {"said \"yes\"", "\""}},
      {"comma in quotes", "time,note\n1,\"a, b\"\n2,b\n", {"a, b", "b"}},
      {"line break in quotes", "time,note\n1,\"two\nlines\"\n2,\"three\r\nlines\"\n", {"two\nlines", "three\r\nlines"}},
      {"blank lines", "time,note\n\n1,a\n\n\n2,b\n\n", {"a", "b"}},
      {"no final line break", "time,note\n1,a\n2,b", {"a", "b"}},
      {"quoted header", "\"time\",\"note\"\n1,a\n2,b\n", {"a", "b"}},
  };
  for (const CsvForm& form : forms) {
    const rt::DataTableLoad load = rt::load_data_table(form.text, rt::NameRule::kV7);
    ASSERT_EQ(load.error, "") << form.name;
    const rt::DataTable& table = load.table;
    ASSERT_EQ(table.variables.size(), 2u) << form.name;
    EXPECT_EQ(table.variables[0].name, "time") << form.name;
    EXPECT_EQ(table.variables[0].numbers, (std::vector<double>{1, 2})) << form.name;
    EXPECT_EQ(table.variables[1].texts, form.notes) << form.name;
  }
}

// Numbers of every length of digits before and after the point, of both
// signs, with and without an exponent, read as the C library's strtod reads
// them (correctly rounded), in the middle of a record and at its end.
TEST(CsvForms, NumbersOfEveryLengthReadCorrectlyRounded) {
  const std::string digits = "98765432109876543210123";
  std::vector<std::string> cells;
  for (size_t before = 0; before <= 12; ++before)
    for (size_t after = 0; after <= 12; ++after) {
      if (before + after == 0) continue;
      std::string number = digits.substr(0, before);
      if (after > 0) number.append(".").append(digits, before, after);
      for (const char* sign : {"", "-", "+"})
        for (const char* exponent : {"", "e-7", "E+12"}) {
          std::string cell(sign);
          cell.append(number).append(exponent);
          cells.push_back(cell);
        }
    }
  std::string text = "a,b\n";
  for (size_t i = 0; i + 1 < cells.size(); i += 2) text += cells[i] + "," + cells[i + 1] + "\n";
  const rt::DataTableLoad load = rt::load_data_table(text, rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  for (size_t i = 0; i + 1 < cells.size(); ++i) {
    const double want = std::strtod(cells[i].c_str(), nullptr);
    const double got = load.table.variables[i % 2].numbers[i / 2];
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << cells[i] << " reads " << got;
  }
}

// A data set of one column keeps its blank lines: each is a missing value.
TEST(CsvForms, BlankLinesOfOneColumnAreMissingValues) {
  const rt::DataTableLoad load = rt::load_data_table("x\n1\n\n3\n", rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  ASSERT_EQ(load.table.observation_count, 3);
  EXPECT_TRUE(is_missing(load.table.variables[0].numbers[1]));
}

}  // namespace
