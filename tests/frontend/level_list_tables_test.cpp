// The compact level lists of ClassLevelInfo (NODUMMYPRINT) and of
// ClassLevelInfoR through whole steps of tolma: a list of any length is
// listed whole, in rows as long as a character column may be, the
// variable's name and level count on its first row only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

constexpr int kLevels = 400;
constexpr size_t kWidestColumn = 32767;

// A level of 114 characters: the 400 need 46,000 characters with their
// blanks, more than a character column holds.
std::string level_name(int k) {
  char number[8];
  std::snprintf(number, sizeof number, "%04d", k);
  return std::string(110, 's') + number;
}

class LevelListTablesTest : public ::testing::Test {
 protected:
  // Six records of each subject, whose frailty is one of ten spread over a
  // factor of e^3, with event times drawn by a fixed sequence of uniforms.
  LevelListTablesTest() {
    std::string data = "id,time,status,x\n";
    for (int i = 0; i < 6 * kLevels; ++i) {
      const int k = i / 6;
      const double frailty = std::exp(0.3 * ((k * 37) % 10));
      const double uniform = ((i * 7919) % 997 + 0.5) / 997;
      data += level_name(k) + "," + std::to_string(1 - 100 * std::log(uniform) / frailty) + "," +
              (i % 5 == 0 ? "0" : "1") + "," + std::to_string((i * 13) % 17) + "\n";
    }
    folder_.write("subjects.csv", data);
  }

  // The table's rows: the variable's levels in order, then nothing more.
  static void expect_every_level_listed(const Table& table) {
    ASSERT_GE(table.rows.size(), 2u);
    EXPECT_EQ(table.text(0, "Class"), "id");
    EXPECT_EQ(table.number(0, "Levels"), kLevels);
    std::vector<std::string> listed;
    for (size_t i = 0; i < table.rows.size(); ++i) {
      SCOPED_TRACE(i);
      const std::string& values = table.text(i, "Values");
      EXPECT_LE(values.size(), kWidestColumn);
      if (i > 0) {
        EXPECT_EQ(table.text(i, "Class"), "");
        EXPECT_EQ(table.text(i, "Levels"), ".");
      }
      std::istringstream words(values);
      for (std::string word; words >> word;) listed.push_back(word);
    }
    ASSERT_EQ(listed.size(), static_cast<size_t>(kLevels));
    for (int k = 0; k < kLevels; ++k) EXPECT_EQ(listed[k], level_name(k)) << k;
  }

  ScratchFolder folder_;
};

TEST_F(LevelListTablesTest, EveryLevelIsListedHoweverLongTheList) {
  TolmaRun r =
      run_tolma_program(folder_, "proc tolma data=subjects; class id; model time*status(0) = x; random id; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  expect_every_level_listed(r.table("ClassLevelInfoR"));
  r = run_tolma_program(folder_,
                        "proc tolma data=subjects; class id; model time*status(0) = x id / nodummyprint nofit; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  expect_every_level_listed(r.table("ClassLevelInfo"));
}

}  // namespace
