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

// Missing values as R and pandas write them: NA (quoted or not), NaN and an
// empty cell in a numeric column, NA and NaN in a character column (which
// keeps an empty cell as the blank it is), each variable's count in a note
// and no warning. Only these spellings: R's "na" is a text. A column that
// turns character after some of its cells were read as numbers counts its
// missing values by the rule of texts.
TEST(CsvForms, MissingValuesAsRAndPandasWriteThemAreNotedPerVariable) {
  const rt::DataTableLoad load = rt::load_data_table(
      "x,s,y,t,u\n"
      "1,a,NA,NaN,na\n"
      "NA,NA,NaN,x,b\n"
      ",\"NA\",-nan,y,c\n"
      " NA ,, 2 ,NaN,d\n"
      ".,.,.,z,e\n",
      rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  const auto& v = load.table.variables;
  ASSERT_EQ(v.size(), 5u);
  for (size_t c : {0, 2}) {
    ASSERT_EQ(v[c].type, kVariableNumeric) << v[c].name;
    for (size_t r = 0; r < 5; ++r) EXPECT_EQ(is_missing(v[c].numbers[r]), !(c == 0 && r == 0) && !(c == 2 && r == 3));
  }
  EXPECT_EQ(v[0].numbers[0], 1);
  EXPECT_EQ(v[2].numbers[3], 2);
  EXPECT_EQ(v[1].texts, (std::vector<std::string>{"a", "", "", "", ""}));
  EXPECT_EQ(v[3].texts, (std::vector<std::string>{"", "x", "y", "", "z"}));
  EXPECT_EQ(v[4].texts, (std::vector<std::string>{"na", "b", "c", "d", "e"}));
  EXPECT_EQ(load.notes, (std::vector<std::string>{
                            "3 values of x, empty or written NA or NaN, are read as missing values",
                            "2 values of s, written NA or NaN, are read as missing values",
                            "3 values of y, empty or written NA or NaN, are read as missing values",
                            "2 values of t, written NA or NaN, are read as missing values",
                        }));
  EXPECT_TRUE(load.warnings.empty());
}

// A wide data set with missing values everywhere notes the first ten
// variables one by one and the others together.
TEST(CsvForms, NotesOfMissingValuesAreBounded) {
  std::string header = "v1";
  std::string empty_row;
  for (int k = 2; k <= 12; ++k) {
    header += ",v" + std::to_string(k);
    empty_row += ',';
  }
  const std::string text = header + "\n" + empty_row + "\n1" + empty_row + "\n";
  const rt::DataTableLoad load = rt::load_data_table(text, rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  ASSERT_EQ(load.notes.size(), 11u);
  EXPECT_EQ(load.notes[0], "1 value of v1, empty or written NA or NaN, is read as a missing value");
  EXPECT_EQ(load.notes[9], "2 values of v10, empty or written NA or NaN, are read as missing values");
  EXPECT_EQ(load.notes[10], "4 more values of 2 more variables, empty or written NA or NaN, are read as missing values");
}

// A column whose header cell is empty, as R's write.csv writes its row
// names and pandas' to_csv its index, is read as the variable V and its
// number, under every name rule, with a note.
TEST(CsvForms, AnUnnamedColumnIsNamedAfterItsPlace) {
  struct Unnamed {
    const char* name;
    const char* text;
    std::vector<std::string> names;
  };
  const Unnamed forms[] = {
      {"write.csv's row names", "\"\",\"x\"\n\"1\",5\n\"2\",6\n", {"V1", "x"}},
      {"pandas' index", ",x\n0,5\n1,6\n", {"V1", "x"}},
      {"a blank name between two", "a, ,b\n1,2,3\n4,5,6\n", {"a", "V2", "b"}},
  };
  for (const Unnamed& form : forms)
    for (rt::NameRule rule : {rt::NameRule::kV7, rt::NameRule::kAny}) {
      const rt::DataTableLoad load = rt::load_data_table(form.text, rule);
      ASSERT_EQ(load.error, "") << form.name;
      std::vector<std::string> names;
      for (const rt::DataVariable& v : load.table.variables) names.push_back(v.name);
      EXPECT_EQ(names, form.names) << form.name;
      const size_t unnamed = names[0] == "V1" ? 0 : 1;
      EXPECT_EQ(load.table.variables[unnamed].type, kVariableNumeric) << form.name;
      EXPECT_EQ(load.notes, std::vector<std::string>{"column " + std::to_string(unnamed + 1) +
                                                     " has no name in the header; it is read as the variable " +
                                                     names[unnamed]})
          << form.name;
    }
}

// A name that only VALIDVARNAME=ANY reads (R's dotted names) is refused
// naming its column and the character, and the message says what reads it;
// a name that no rule reads is told only why.
TEST(CsvForms, ANameThatOnlyTheRuleAnyReadsSaysSo) {
  struct Refused {
    const char* header;
    rt::NameRule rule;
    const char* error;  // empty: the name is read
  };
  const Refused names[] = {
      {"time,alk.phos", rt::NameRule::kV7,
       "column 2 name \"alk.phos\" is not a valid variable name: it holds the character \".\", not a letter, digit or "
       "underscore; under OPTIONS VALIDVARNAME=ANY; the data set is read and the statements name the variable "
       "'alk.phos'n, or the column can be renamed"},
      {"time,alk.phos", rt::NameRule::kUpcase, "'alk.phos'n, or the column can be renamed"},
      {"time,alk.phos", rt::NameRule::kAny, ""},
      {"it's,time", rt::NameRule::kV7, "the variable 'it''s'n, or"},
      {"1st,time", rt::NameRule::kV7,
       "column 1 name \"1st\" is not a valid variable name: it does not start with a letter or an underscore; under "
       "OPTIONS VALIDVARNAME=ANY;"},
      {"time,abcdefghijabcdefghijabcdefghijabc", rt::NameRule::kV7,
       "column 2 name \"abcdefghijabcdefghijabcdefghijabc\" is not a valid variable name: it is longer than 32 "
       "characters"},
  };
  for (const Refused& refused : names) {
    const rt::DataTableLoad load = rt::load_data_table(std::string(refused.header) + "\n1,2\n", refused.rule);
    const std::string want = refused.error;
    if (want.empty()) {
      EXPECT_EQ(load.error, "") << refused.header;
    } else if (want.starts_with("column")) {
      EXPECT_TRUE(load.error.starts_with(want)) << load.error;
    } else {
      EXPECT_NE(load.error.find(want), std::string::npos) << load.error;
    }
  }
  // A name no rule reads is not sent to another rule.
  EXPECT_EQ(rt::load_data_table("time,abcdefghijabcdefghijabcdefghijabc\n1,2\n", rt::NameRule::kV7).error.find("ANY"),
            std::string::npos);
}

// A data set of one column keeps its blank lines: each is a missing value.
TEST(CsvForms, BlankLinesOfOneColumnAreMissingValues) {
  const rt::DataTableLoad load = rt::load_data_table("x\n1\n\n3\n", rt::NameRule::kV7);
  ASSERT_EQ(load.error, "");
  ASSERT_EQ(load.table.observation_count, 3);
  EXPECT_TRUE(is_missing(load.table.variables[0].numbers[1]));
}

}  // namespace
