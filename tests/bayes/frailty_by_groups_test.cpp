// The Bayesian frailty analysis under BY groups whose RANDOM levels differ
// (R survival's kidney data in two parts: patients 1 to 25, and 20 to 38
// with the records of 20 to 25 a second time): OUTPOST= has a frailty
// column for every level of the step's input, in level order, each group's
// draws under them and its missing levels missing, without a warning; the
// plot data of each group still read its own parameters' draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

constexpr int kFirstSecondPart = 20;  // patients 20 to 25 are in both parts
constexpr int kLastFirstPart = 25;
constexpr int kPatients = 38;

std::string frailty(int id) { return "id" + std::to_string(id); }

// The plot data's column of parameter k.
std::string plot_column(size_t k) {
  std::string name = "Y";
  name += std::to_string(k);
  return name;
}

class FrailtyByGroupsTest : public ::testing::Test {
 protected:
  FrailtyByGroupsTest() {
    const Table kidney = read_table(test_data("kidney.csv"));
    std::string first, second;
    for (const std::vector<std::string>& row : kidney.rows) {
      std::string fields;
      for (const std::string& field : row) fields += "," + field;
      const int id = std::stoi(row[static_cast<size_t>(kidney.column("id"))]);
      if (id <= kLastFirstPart) first += "1" + fields + "\n";
      if (id >= kFirstSecondPart) second += "2" + fields + "\n";
    }
    std::string header = "part";
    for (const std::string& c : kidney.columns) header += "," + c;
    folder_.write("parts.csv", header + "\n" + first + second);
  }
  ScratchFolder folder_;
};

TEST_F(FrailtyByGroupsTest, OutpostHoldsEveryGroupsFrailtiesUnderTheStepsLevels) {
  std::filesystem::create_directories(folder_.file("graphs"));
  const TolmaRun r = run_tolma_program(folder_,
                                       "proc tolma data=parts; by part; class id; model time*status(0) = age sex; "
                                       "random id; bayes seed=4 nbi=20 nmc=30 diagnostics=none plots=trace "
                                       "outpost=post; run;",
                                       "--graphs " + folder_.file("graphs"));
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
  const Table post = read_table(folder_.file("POST.csv"));
  std::vector<std::string> expected = {"part", "Iteration", "age", "sex"};
  for (int id = 1; id <= kPatients; ++id) expected.push_back(frailty(id));
  for (const char* name : {"Theta", "LogLike", "LogPost"}) expected.push_back(name);
  ASSERT_EQ(post.columns, expected);
  ASSERT_EQ(post.rows.size(), 60u);

  // Each group's parameters in sampling order: the coefficients, its own
  // frailties in level order, Theta.
  for (int part = 1; part <= 2; ++part) {
    SCOPED_TRACE(part);
    const int low = part == 1 ? 1 : kFirstSecondPart, high = part == 1 ? kLastFirstPart : kPatients;
    std::vector<size_t> rows;
    for (size_t i = 0; i < post.rows.size(); ++i)
      if (post.text(i, "part") == std::to_string(part)) rows.push_back(i);
    ASSERT_EQ(rows.size(), 30u);
    std::vector<std::string> parameters = {"age", "sex"};
    for (int id = 1; id <= kPatients; ++id) {
      const bool own = id >= low && id <= high;
      for (size_t i : rows) EXPECT_EQ(post.text(i, frailty(id)) == ".", !own) << frailty(id);
      if (own) parameters.push_back(frailty(id));
    }
    parameters.push_back("Theta");

    // The group's plot data: Y<k> holds parameter k's draws, in the rows of
    // OUTPOST= of the group.
    Table plot;
    for (const auto& file : std::filesystem::directory_iterator(folder_.file("tables"))) {
      const Table t = read_table(file.path().string());
      if (!t.columns.empty() && t.columns.back() == plot_column(parameters.size() - 1)) plot = t;
    }
    ASSERT_EQ(plot.rows.size(), rows.size());
    for (size_t k = 0; k < parameters.size(); ++k)
      for (size_t n = 0; n < rows.size(); ++n)
        EXPECT_EQ(plot.number(n, plot_column(k)), post.number(rows[n], parameters[k])) << parameters[k];
  }
}

}  // namespace
