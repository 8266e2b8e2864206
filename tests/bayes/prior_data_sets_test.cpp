// The priors' INPUT= data sets through whole steps of tolma: a normal prior
// read from MEAN, PRECISION, VAR and COV rows gives the posterior the same
// prior given inline gives, and every malformed data set ends the BY
// group's analysis (or the step) with its own message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/draw_moments.h"
#include "support/tolma_program.h"

namespace {

class PriorDataSetTest : public LungProgramTest {
 protected:
  TolmaRun cox(const std::string& prior_rows, const std::string& options = "nbi=10 nmc=20") {
    folder_.write("prior.csv", prior_rows);
    return run("proc tolma data=lung; model time*status(1) = age sex; bayes seed=5 diagnostics=none " + options +
               " coeffprior=normal(input=prior) outpost=post; run;");
  }
};

// VAR rows give the precisions 1 / v; the same variance inline (VAR=) is
// one common precision: the two priors are one density, so the seeded
// chains draw the same posterior. COV rows state it as a matrix, whose
// penalty 0.5 b' V^-1 b is LogLike - LogPost of every draw.
TEST_F(PriorDataSetTest, AnInputPriorGivesTheInlinePriorsPosterior) {
  const std::string options = "nbi=50 nmc=400";
  TolmaRun r = cox("_TYPE_,age,sex\nVAR,0.0004,0.0004\n", options);
  ASSERT_EQ(r.status, 0) << r.log;
  const Table from_rows = outpost();
  const Table prior = r.table("IndepNormalCoeffPrior");
  EXPECT_NEAR(prior.number(prior.row_of("sex"), "Precision"), 2500, 1e-9);
  r = run("proc tolma data=lung; model time*status(1) = age sex; bayes seed=5 " + options +
          " coeffprior=normal(var=0.0004) outpost=post; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table inline_prior = outpost();
  ASSERT_EQ(from_rows.rows.size(), inline_prior.rows.size());
  for (const char* name : {"age", "sex"}) {
    SCOPED_TRACE(name);
    const DrawMoments a = draw_moments(from_rows, name), b = draw_moments(inline_prior, name);
    // The two chains are the same chain up to rounding in the penalty.
    EXPECT_NEAR(a.mean, b.mean, 1e-6);
    EXPECT_NEAR(a.variance, b.variance, 1e-6);
  }
  r = cox("_TYPE_,_NAME_,age,sex\nMEAN,,0.01,-0.3\nCOV,age,0.0004,0.001\nCOV,sex,0.001,0.04\n", options);
  ASSERT_EQ(r.status, 0) << r.log;
  const Table covariance = r.table("NormalCoeffPrior");
  EXPECT_EQ(covariance.columns, (std::vector<std::string>{"Parameter", "Mean", "age", "sex"}));
  EXPECT_NEAR(covariance.number(covariance.row_of("sex"), "age"), 0.001, 1e-12);
  const Table post = outpost();
  const double det = 0.0004 * 0.04 - 0.001 * 0.001;
  for (size_t i = 0; i < post.rows.size(); ++i) {
    const double a = post.number(i, "age") - 0.01, s = post.number(i, "sex") + 0.3;
    const double penalty = 0.5 * (0.04 * a * a - 2 * 0.001 * a * s + 0.0004 * s * s) / det;
    EXPECT_NEAR(post.number(i, "LogLike") - post.number(i, "LogPost"), penalty, 1e-8);
  }
}

// The rows as the coefficients' rules read them: `_TYPE_` upper-cased on
// its first characters, COV rows by `_NAME_` in any case and with
// trailing blanks, or in their order without `_NAME_`; missing values
// stand for the defaults, a pair given twice within 1e-4 of the standard
// deviations takes the later value.
TEST_F(PriorDataSetTest, RowsAreReadByTheirTypeAndName) {
  TolmaRun r = cox("_TYPE_,_NAME_,sex,age\ncovariance,SEX  ,0.25,0.00100004\nCov,age,0.001,0.01\nN,,5,5\n");
  ASSERT_EQ(r.status, 0) << r.log;
  Table t = r.table("NormalCoeffPrior");
  EXPECT_NEAR(t.number(t.row_of("age"), "sex"), 0.001, 1e-15);
  EXPECT_NEAR(t.number(t.row_of("sex"), "sex"), 0.25, 1e-15);
  r = cox("_TYPE_,age,sex\nCOV,0.01,\nCOV,,0.25\nMEAN,1,\n");
  ASSERT_EQ(r.status, 0) << r.log;
  t = r.table("NormalCoeffPrior");
  EXPECT_EQ(t.number(t.row_of("age"), "sex"), 0);
  EXPECT_EQ(t.number(t.row_of("sex"), "Mean"), 0);
  EXPECT_EQ(t.number(t.row_of("age"), "Mean"), 1);
  r = cox("_TYPE_,age\nPRECISIONS,4\n");
  ASSERT_EQ(r.status, 0) << r.log;
  t = r.table("IndepNormalCoeffPrior");
  EXPECT_EQ(t.number(t.row_of("age"), "Precision"), 4);
  EXPECT_EQ(t.number(t.row_of("sex"), "Precision"), 1e-6);
}

TEST_F(PriorDataSetTest, MalformedCoefficientPriorsGiveTheirMessages) {
  struct Case {
    const char* rows;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"_TYPE_,age,sex\nMEAN,0,0\n", "has no PRECISION, VAR or COV observation", 2},
      {"_TYPE_,age,sex\nMEAN,0,0\nMEAN,1,1\nVAR,1,1\n", "has more than one MEAN observation", 2},
      {"_TYPE_,age,sex\nPRECISION,1,1\nVAR,1,1\n", "both PRECISION and VAR", 2},
      {"_TYPE_,age,sex\nPRECISION,1,1\nCOV,1,0\nCOV,0,1\n", "both PRECISION and COV", 2},
      {"_TYPE_,age,sex\nVAR,1,1\nCOV,1,0\nCOV,0,1\n", "both VAR and COV", 2},
      {"_TYPE_,age,sex\nVAR,1,1\nPRECISION,1,1\nCOV,1,0\n", "PRECISION, VAR and COV", 2},
      {"_TYPE_,age,sex\nPRECISION,1,1\nPRECISION,2,2\n", "more than one PRECISION observation", 2},
      {"_TYPE_,age,sex\nVAR,1,1\nVAR,2,2\n", "more than one VAR observation", 2},
      {"_TYPE_,age,sex\nPRECISION,1,0\n", "A PRECISION value of the prior data set WORK.PRIOR is not positive", 2},
      {"_TYPE_,age,sex\nVAR,-1,1\n", "A VAR value of the prior data set WORK.PRIOR is not positive", 2},
      {"_TYPE_,_NAME_,age,sex\nCOV,age,1,0.5\nCOV,sex,0.51,1\n", "is not symmetric: the covariance of age and sex", 2},
      {"_TYPE_,_NAME_,age,sex\nCOV,age,1,2\nCOV,sex,2,1\n", "is not positive definite", 2},
      {"age,sex\n1,1\n", "The variable _TYPE_ is not in the prior data set WORK.PRIOR", 2},
      {"_TYPE_,sex,age\nCOV,1,0\nCOV,0,1\n", "its COV rows cannot be matched", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const TolmaRun r = cox(c.rows);
    EXPECT_EQ(r.status, c.status) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("PosteriorSample"));
  }
}

// With BY variables the prior data set has its own rows for each group;
// one without the BY variables, or without rows for a group, is refused.
TEST_F(PriorDataSetTest, EachByGroupReadsItsOwnRows) {
  write_lung_in_two_groups();
  const std::string step =
      "proc tolma data=byg; model time*status(1) = age; by g; bayes seed=5 nbi=10 nmc=20 diagnostics=none "
      "coeffprior=normal(input=prior); run;";
  folder_.write("prior.csv", "g,_TYPE_,age\n1,PRECISION,4\n2,PRECISION,9\n");
  TolmaRun r = run(step);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.table("IndepNormalCoeffPrior").number(0, "Precision"), 4);
  EXPECT_EQ(r.table("IndepNormalCoeffPrior_2").number(0, "Precision"), 9);
  folder_.write("prior.csv", "g,_TYPE_,age\n2,PRECISION,9\n");
  r = run(step);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.log.find("has no observations for this BY group"), std::string::npos) << r.log;
  EXPECT_TRUE(r.has_table("IndepNormalCoeffPrior_2"));
  folder_.write("prior.csv", "_TYPE_,age\nPRECISION,9\n");
  r = run(step);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.log.find("has none of the BY variables"), std::string::npos) << r.log;
}

}  // namespace
