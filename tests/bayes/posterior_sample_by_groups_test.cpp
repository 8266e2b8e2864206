// The Bayesian analyses under BY groups whose designs differ (R survival's
// kidney data in two parts: patients 1 to 25 without the records of
// disease AN, so without that level and without the patients who have it;
// and patients 20 to 38, the records of 20 to 25 a second time): OUTPOST=
// has a column for every design column of the step's input (and for the
// frailty model every frailty), in order, each group's draws under them
// and what the group does not have missing, without a warning; the
// posterior tables, the plot data, the hazard ratios and the post-fitting
// statements of each group still read its own parameters' draws.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

constexpr int kFirstSecondPart = 20;  // patients 20 to 25 are in both parts
constexpr int kLastFirstPart = 25;
constexpr int kDraws = 30;

std::string frailty(int id) { return "id" + std::to_string(id); }

// The plot data's column of parameter k.
std::string plot_column(size_t k) {
  std::string name = "Y";
  name += std::to_string(k);
  return name;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> list;
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

// The mean of a column over some rows of a table, and the mean of its
// values' sizes, the scale of the rounding of a sum of them.
struct ColumnMean {
  double mean = 0, scale = 0;
};
ColumnMean column_mean(const Table& t, const std::vector<size_t>& rows, const std::string& column) {
  ColumnMean m;
  for (size_t i : rows) {
    m.mean += t.number(i, column) / static_cast<double>(rows.size());
    m.scale += std::fabs(t.number(i, column)) / static_cast<double>(rows.size());
  }
  return m;
}

class PosteriorSampleByGroupsTest : public ::testing::Test {
 protected:
  PosteriorSampleByGroupsTest() {
    const Table kidney = read_table(test_data("kidney.csv"));
    std::string first, second;
    for (size_t i = 0; i < kidney.rows.size(); ++i) {
      std::string fields;
      for (const std::string& field : kidney.rows[i]) fields += "," + field;
      const int id = std::stoi(kidney.text(i, "id"));
      if (id <= kLastFirstPart && kidney.text(i, "disease") != "AN") {
        first += "1" + fields + "\n";
        patients_[0].insert(id);
      }
      if (id >= kFirstSecondPart) {
        second += "2" + fields + "\n";
        patients_[1].insert(id);
      }
    }
    std::string header = "part";
    for (const std::string& c : kidney.columns) header += "," + c;
    folder_.write("parts.csv", header + "\n" + first + second);
  }
  std::set<int> patients_[2];  // each part's patients
  ScratchFolder folder_;
};

TEST_F(PosteriorSampleByGroupsTest, FrailtyOutpostHoldsEveryGroupsDrawsUnderTheStepsColumns) {
  std::filesystem::create_directories(folder_.file("graphs"));
  const TolmaRun r = run_tolma_program(folder_,
                                       "proc tolma data=parts; by part; class id disease; "
                                       "model time*status(0) = age disease; random id; hazardratio disease; "
                                       "estimate 'second level' disease 0 1; "
                                       "bayes seed=4 nbi=20 nmc=30 diagnostics=none plots=trace outpost=post; run;",
                                       "--graphs " + folder_.file("graphs"));
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
  const Table post = read_table(folder_.file("POST.csv"));
  // The step's design: disease's levels AN, GN, Other and PKD (the
  // reference); the first part lacks AN.
  const std::vector<std::string> coefficients = {"age", "diseaseAN", "diseaseGN", "diseaseOther"};
  std::vector<std::string> expected = {"part", "Iteration"};
  expected.insert(expected.end(), coefficients.begin(), coefficients.end());
  std::set<int> patients = patients_[0];
  patients.insert(patients_[1].begin(), patients_[1].end());
  for (int id : patients) expected.push_back(frailty(id));
  for (const char* name : {"Theta", "LogLike", "LogPost"}) expected.push_back(name);
  ASSERT_EQ(post.columns, expected);
  ASSERT_EQ(post.rows.size(), 2u * kDraws);

  const Table ratios[] = {r.table("BayesHazardRatios"), r.table("BayesHazardRatios_2")};
  const Table estimates[] = {r.table("Estimates"), r.table("Estimates_2")};
  for (int part = 1; part <= 2; ++part) {
    SCOPED_TRACE(part);
    const std::set<int>& own = patients_[part - 1];
    std::vector<size_t> rows;
    for (size_t i = 0; i < post.rows.size(); ++i)
      if (post.text(i, "part") == std::to_string(part)) rows.push_back(i);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDraws));
    // The group's parameters in sampling order: its coefficients, its own
    // frailties in level order, Theta; the others are missing.
    std::vector<std::string> parameters;
    for (const std::string& c : coefficients) {
      const bool held = part == 2 || c != "diseaseAN";
      for (size_t i : rows) EXPECT_EQ(post.text(i, c) == ".", !held) << c;
      if (held) parameters.push_back(c);
    }
    for (int id : patients) {
      const bool held = own.count(id) > 0;
      for (size_t i : rows) EXPECT_EQ(post.text(i, frailty(id)) == ".", !held) << frailty(id);
      if (held) parameters.push_back(frailty(id));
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

    // The hazard ratio of GN against PKD is the mean of exp(diseaseGN)
    // over the group's draws; the estimate of its second level's
    // coefficient (Other in the first part, GN in the second) the mean of
    // that coefficient.
    const std::string second = part == 1 ? "diseaseOther" : "diseaseGN";
    double ratio = 0, estimate = 0;
    for (size_t i : rows) {
      ratio += std::exp(post.number(i, "diseaseGN")) / kDraws;
      estimate += post.number(i, second) / kDraws;
    }
    const Table& ratios_of_part = ratios[part - 1];
    size_t gn_pkd = 0;
    while (gn_pkd < ratios_of_part.rows.size() && ratios_of_part.text(gn_pkd, "Description") != "disease GN vs PKD")
      ++gn_pkd;
    ASSERT_LT(gn_pkd, ratios_of_part.rows.size());
    EXPECT_NEAR(ratios_of_part.number(gn_pkd, "Mean"), ratio, 1e-12 * ratio);
    EXPECT_NEAR(estimates[part - 1].number(0, "Mean"), estimate, 1e-12 * std::fabs(estimate));
  }
}

// The Cox model (drawn by the Gibbs sampler, with its evaluation counts,
// with a Zellner prior's Tau, and by the random-walk engine), the
// piecewise model and the spline baseline: each group's sample has the
// step's coefficient columns between the model's baseline parameters and
// the parameters after them, and the reports of each group read the draws
// of its own parameters there.
TEST_F(PosteriorSampleByGroupsTest, EveryModelsOutpostHoldsEveryGroupsDrawsUnderTheStepsColumns) {
  struct Case {
    const char* options;  // of the BAYES statement
    const char* columns;  // of OUTPOST= after part and Iteration
    bool estimates;       // the post-fitting statements run (not with the spline baseline)
  } cases[] = {
      {"", "age diseaseAN diseaseGN diseaseOther LogLike LogPost", true},
      {"neval",
       "age diseaseAN diseaseGN diseaseOther LogLike LogPost nEval_age nEval_diseaseAN nEval_diseaseGN "
       "nEval_diseaseOther",
       true},
      {"coeffprior=zellner(gamma)", "age diseaseAN diseaseGN diseaseOther Tau LogLike LogPost", true},
      {"sampling=rwm", "age diseaseAN diseaseGN diseaseOther LogLike LogPost", true},
      {"piecewise=loghazard(n=3)", "Alpha1 Alpha2 Alpha3 age diseaseAN diseaseGN diseaseOther LogLike LogPost", true},
      {"spline", "Gamma1 Gamma2 Gamma3 age diseaseAN diseaseGN diseaseOther LogLike LogPost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove_all(folder_.file("tables"));
    const TolmaRun r = run_tolma_program(folder_, std::string("proc tolma data=parts; by part; class disease; "
                                                              "model time*status(0) = age disease; "
                                                              "hazardratio disease; estimate 'second level' "
                                                              "disease 0 1; bayes seed=4 nbi=20 nmc=30 "
                                                              "diagnostics=none ") +
                                                      c.options + " outpost=post; run;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
    const Table post = read_table(folder_.file("POST.csv"));
    std::vector<std::string> expected = {"part", "Iteration"};
    for (const std::string& column : words(c.columns)) expected.push_back(column);
    ASSERT_EQ(post.columns, expected);
    ASSERT_EQ(post.rows.size(), 2u * kDraws);
    for (int part = 1; part <= 2; ++part) {
      SCOPED_TRACE(part);
      const std::string suffix = part == 1 ? "" : "_2";
      std::vector<size_t> rows;
      for (size_t i = 0; i < post.rows.size(); ++i)
        if (post.text(i, "part") == std::to_string(part)) rows.push_back(i);
      ASSERT_EQ(rows.size(), static_cast<size_t>(kDraws));
      // Only the first part's level AN has no draws, nor counts.
      size_t parameters = 0;
      for (size_t k = 2; k < expected.size(); ++k) {
        const std::string& column = expected[k];
        const bool absent = part == 1 && column.find("diseaseAN") != std::string::npos;
        for (size_t i : rows) EXPECT_EQ(post.text(i, column) == ".", absent) << column;
        if (!absent && column != "LogLike" && column != "LogPost" && column.rfind("nEval_", 0) != 0) ++parameters;
      }
      // The summaries are those of the group's parameters' columns.
      const Table summaries = r.table("PostSumInt" + suffix);
      EXPECT_EQ(summaries.rows.size(), parameters);
      for (size_t k = 0; k < summaries.rows.size(); ++k) {
        const std::string& parameter = summaries.text(k, "Parameter");
        const ColumnMean m = column_mean(post, rows, parameter);
        EXPECT_NEAR(summaries.number(k, "Mean"), m.mean, 1e-12 * m.scale) << parameter;
      }
      // The hazard ratio of GN against PKD is the mean of exp(diseaseGN);
      // the estimate of the second level's coefficient (Other in the first
      // part, GN in the second) the mean of that coefficient.
      double ratio = 0;
      for (size_t i : rows) ratio += std::exp(post.number(i, "diseaseGN")) / kDraws;
      const Table ratios = r.table("BayesHazardRatios" + suffix);
      size_t gn_pkd = 0;
      while (gn_pkd < ratios.rows.size() && ratios.text(gn_pkd, "Description") != "disease GN vs PKD") ++gn_pkd;
      ASSERT_LT(gn_pkd, ratios.rows.size());
      EXPECT_NEAR(ratios.number(gn_pkd, "Mean"), ratio, 1e-12 * ratio);
      if (!c.estimates) continue;
      const ColumnMean second = column_mean(post, rows, part == 1 ? "diseaseOther" : "diseaseGN");
      EXPECT_NEAR(r.table("Estimates" + suffix).number(0, "Mean"), second.mean, 1e-12 * second.scale);
    }
  }
}

}  // namespace
