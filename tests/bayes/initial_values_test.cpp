// The INITIAL= data set of the BAYES statement through whole steps of
// tolma: the first chain starts from its first row, the Gelman chains from
// its rows (a negative log hazard among them), each BY group from its own
// rows, under either sampler; a data set that cannot start the chains is
// refused with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

class InitialValuesTest : public LungProgramTest {
 protected:
  TolmaRun bayes(const std::string& model, const std::string& options, const std::string& by = "") {
    return run("proc tolma data=" + std::string(by.empty() ? "lung" : "byg") + "; model time*status(1) = " + model +
               ";" + by + " bayes seed=6 nbi=5 nmc=10 initial=starts outpost=post " +
               (options.find("diagnostics") == std::string::npos ? "diagnostics=none " : "") + options + "; run;");
  }
};

void expect_row(const Table& t, size_t row, const std::vector<std::string>& names, const std::vector<double>& values) {
  for (size_t j = 0; j < names.size(); ++j) EXPECT_DOUBLE_EQ(t.number(row, names[j]), values[j]) << names[j];
}

TEST_F(InitialValuesTest, TheChainsStartFromTheRows) {
  folder_.write("starts.csv", "sex,age,_SEED_\n-0.4,0.02,77\n-0.2,0.01,5\n-0.6,0.03,.\n");
  // One chain from the first row; its Seed is the stream's, not _SEED_.
  TolmaRun r = bayes("age sex", "");
  ASSERT_EQ(r.status, 0) << r.log;
  Table starts = r.table("InitialValues");
  ASSERT_EQ(starts.rows.size(), 1u);
  expect_row(starts, 0, {"age", "sex"}, {0.02, -0.4});
  EXPECT_EQ(starts.number(0, "Seed"), 6);
  // With GELMAN every row starts a chain, whatever NCHAIN= says.
  for (const char* sampling : {"arms", "rwm"}) {
    SCOPED_TRACE(sampling);
    r = bayes("age sex", std::string("diagnostics=gelman(nchain=5) sampling=") + sampling);
    ASSERT_EQ(r.status, 0) << r.log;
    starts = r.table("InitialValues");
    ASSERT_EQ(starts.rows.size(), 3u);
    expect_row(starts, 1, {"age", "sex"}, {0.01, -0.2});
    expect_row(starts, 2, {"age", "sex"}, {0.03, -0.6});
    EXPECT_EQ(starts.text(1, "Seed"), "._");
  }
  // The piecewise model's chains start from their rows too; log hazards
  // may be negative (a start beyond the search interval of the Gibbs
  // draws widens it, with a warning).
  folder_.write("starts.csv", "Alpha1,Alpha2,sex\n-6.5,-5.9,-0.5\n-7,-5,-0.1\n");
  for (const char* sampling : {"arms", "rwm"}) {
    SCOPED_TRACE(sampling);
    r = bayes("sex", std::string("piecewise=loghazard(n=2) diagnostics=gelman sampling=") + sampling);
    ASSERT_LE(r.status, 1) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    starts = r.table("InitialValues");
    ASSERT_EQ(starts.rows.size(), 2u);
    expect_row(starts, 0, {"Alpha1", "Alpha2", "sex"}, {-6.5, -5.9, -0.5});
    expect_row(starts, 1, {"Alpha1", "Alpha2", "sex"}, {-7, -5, -0.1});
  }
}

// With BY variables each group's chains start from its own rows, under
// either sampler, the Gelman chains' second reading among them.
TEST_F(InitialValuesTest, EachByGroupStartsFromItsOwnRows) {
  write_lung_in_two_groups();
  folder_.write("starts.csv", "g,age\n1,0.011\n1,0.012\n2,0.021\n2,0.022\n");
  for (const char* sampling : {"arms", "rwm"}) {
    SCOPED_TRACE(sampling);
    const TolmaRun r = bayes("age", std::string("diagnostics=gelman sampling=") + sampling, " by g;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table first = r.table("InitialValues"), second = r.table("InitialValues_2");
    ASSERT_EQ(first.rows.size(), 2u);
    ASSERT_EQ(second.rows.size(), 2u);
    EXPECT_EQ(first.number(0, "age"), 0.011);
    EXPECT_EQ(first.number(1, "age"), 0.012);
    EXPECT_EQ(second.number(0, "age"), 0.021);
    EXPECT_EQ(second.number(1, "age"), 0.022);
  }
  // A data set without rows for a group, or without the BY variables.
  folder_.write("starts.csv", "g,age\n1,0.011\n");
  TolmaRun r = bayes("age", "", " by g;");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.log.find("The INITIAL= data set has no observations for this BY group"), std::string::npos) << r.log;
  folder_.write("starts.csv", "age\n0.011\n");
  r = bayes("age", "", " by g;");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.log.find("The INITIAL= data set has none of the BY variables"), std::string::npos) << r.log;
}

TEST_F(InitialValuesTest, DataSetsThatCannotStartTheChainsAreRefused) {
  struct Case {
    const char* rows;
    const char* model;
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"age,sex\n0.01,.\n", "age sex", "", "has no value for every parameter"},
      {"age\n0.01\n", "age sex", "", "The variable sex is not in the INITIAL= data set WORK.STARTS"},
      {"Lambda1,sex\n0.001,0\n", "sex", "piecewise=hazard(n=2)", "The variable Lambda2 is not in the INITIAL="},
      {"Lambda1,Lambda2,sex\n0.001,-0.002,0\n", "sex", "piecewise=hazard(n=2)",
       "The INITIAL= start -0.002 of the hazard Lambda2 is not above 0"},
      {"age,sex\n0.01,0\n0.02,.\n", "age sex", "diagnostics=gelman", "has no value for every parameter"},
      {"age,sex\n0.01,0\n", "age sex", "diagnostics=gelman sampling=rwm", "needs at least two INITIAL= observations"},
      {"age,sex\n5,0\n", "age sex", "", "lies too far outside the interval its draws are searched in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + c.options);
    folder_.write("starts.csv", c.rows);
    const TolmaRun r = bayes(c.model, c.options);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("BayesFitStatistics"));
  }
}

}  // namespace
