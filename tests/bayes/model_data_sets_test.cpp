// The INITIAL= and INPUT= data sets of the spline-baseline and frailty
// models through whole steps of tolma: a prior read from rows gives the
// posterior of the same prior given inline, a prior shared by the spline
// parameters and the coefficients becomes one joint prior, each malformed
// data set ends the analysis with its message, and the chains start from
// the BY group's own INITIAL= rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/draw_moments.h"
#include "support/tolma_program.h"

namespace {

class ModelDataSetTest : public LungProgramTest {
 protected:
  TolmaRun spline(const std::string& options, const std::string& model = "age sex") {
    return run("proc tolma data=lung; model time*status(1) = " + model +
               "; bayes seed=5 nbi=20 nmc=200 diagnostics=none outpost=post " + options + "; run;");
  }
};

void expect_same_chain(const Table& a, const Table& b, const std::vector<std::string>& names) {
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const DrawMoments x = draw_moments(a, name), y = draw_moments(b, name);
    // One density, one seed: the same chain up to rounding in the penalty.
    EXPECT_NEAR(x.mean, y.mean, 1e-6);
    EXPECT_NEAR(x.variance, y.variance, 1e-6);
  }
}

// VAR rows for the coefficients and for the spline parameters state the
// inline VAR= priors as per-parameter precisions: the seeded chains are
// the same chain.
TEST_F(ModelDataSetTest, SplineInputPriorsGiveTheInlinePriorsPosterior) {
  TolmaRun r = spline("coeffprior=normal(var=0.0004) spline(prior=normal(var=25))");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table inline_prior = outpost();
  folder_.write("prior.csv", "_TYPE_,age,sex\nVAR,0.0004,0.0004\n");
  folder_.write("sprior.csv", "_TYPE_,Gamma1,Gamma2,Gamma3\nVAR,25,25,25\n");
  r = spline("coeffprior=normal(input=prior) spline(prior=normal(input=sprior))");
  ASSERT_EQ(r.status, 0) << r.log;
  expect_same_chain(outpost(), inline_prior, {"Gamma1", "Gamma2", "Gamma3", "age", "sex"});
  const Table coefficients = r.table("IndepNormalCoeffPrior"), splines = r.table("IndepNormalSplineParmPrior");
  EXPECT_NEAR(coefficients.number(coefficients.row_of("sex"), "Precision"), 2500, 1e-9);
  EXPECT_NEAR(splines.number(splines.row_of("Gamma3"), "Precision"), 0.04, 1e-15);
}

// One data set as the spline parameters' and the coefficients' prior: a
// covariance between Gamma1 and age makes one joint normal prior over all
// four parameters, whose penalty 0.5 (x - mu)' V^-1 (x - mu) is LogLike -
// LogPost of every draw; without such a covariance the prior splits, the
// spline parameters' covariance block becoming their own prior.
TEST_F(ModelDataSetTest, ASharedSplineInputPriorIsJointOrSplit) {
  const std::string rows =
      "_TYPE_,_NAME_,Gamma1,Gamma2,Gamma3,age\nMEAN,,-9,1,0,0.01\nCOV,Gamma1,4,0,0,#\nCOV,Gamma2,0,2,0,0\n"
      "COV,Gamma3,0,0,1,0\nCOV,age,#,0,0,0.01\n";
  auto write = [&](const std::string& cross) {
    std::string text = rows;
    for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, cross);
    folder_.write("prior.csv", text);
  };
  write("0.1");
  TolmaRun r = spline("coeffprior=normal(input=prior) spline(prior=normal(input=prior))", "age");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table joint = r.table("NormalLoghaz_CoeffPrior");
  EXPECT_EQ(joint.columns, (std::vector<std::string>{"Parameter", "Mean", "Gamma1", "Gamma2", "Gamma3", "age"}));
  EXPECT_NEAR(joint.number(joint.row_of("age"), "Gamma1"), 0.1, 1e-15);
  EXPECT_FALSE(r.has_table("NormalSplineParmPrior"));
  const Table post = outpost();
  // The (Gamma1, age) block [[4, 0.1], [0.1, 0.01]] and the diagonal 2, 1.
  const double det = 4 * 0.01 - 0.1 * 0.1;
  for (size_t i = 0; i < post.rows.size(); ++i) {
    const double g1 = post.number(i, "Gamma1") + 9, g2 = post.number(i, "Gamma2") - 1;
    const double g3 = post.number(i, "Gamma3"), a = post.number(i, "age") - 0.01;
    const double penalty = 0.5 * ((0.01 * g1 * g1 - 2 * 0.1 * g1 * a + 4 * a * a) / det + g2 * g2 / 2 + g3 * g3);
    EXPECT_NEAR(post.number(i, "LogLike") - post.number(i, "LogPost"), penalty, 1e-7);
  }
  write("0");
  r = spline("coeffprior=normal(input=prior) spline(prior=normal(input=prior))", "age");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table splines = r.table("NormalSplineParmPrior"), coefficients = r.table("NormalCoeffPrior");
  EXPECT_EQ(splines.columns, (std::vector<std::string>{"Parameter", "Mean", "Gamma1", "Gamma2", "Gamma3"}));
  EXPECT_EQ(splines.number(splines.row_of("Gamma2"), "Gamma2"), 2);
  EXPECT_EQ(splines.number(splines.row_of("Gamma1"), "Mean"), -9);
  EXPECT_EQ(coefficients.number(coefficients.row_of("age"), "age"), 0.01);
}

TEST_F(ModelDataSetTest, MalformedSplineDataSetsGiveTheirMessages) {
  struct Case {
    const char* file;
    const char* rows;
    const char* options;
    const char* message;
  };
  const std::string coeff = "coeffprior=normal(input=prior) spline", own = "spline(prior=normal(input=prior))";
  const std::string shared = "coeffprior=normal(input=prior) " + own;
  const Case cases[] = {
      {"prior", "_TYPE_,age,sex\nMEAN,0,0\n", coeff.c_str(), "has no PRECISION, VAR or COV observation"},
      {"prior", "_TYPE_,_NAME_,age,sex\nCOV,age,1,0.5\nCOV,sex,0.51,1\n", coeff.c_str(),
       "is not symmetric: the covariance of age and sex"},
      {"prior", "_TYPE_,_NAME_,age,sex\nCOV,age,1,2\nCOV,sex,2,1\n", coeff.c_str(), "is not positive definite"},
      {"prior", "_TYPE_,Gamma1,Gamma2\nVAR,1,1\n", own.c_str(), "A VAR value of the prior data set WORK.PRIOR is missing"},
      {"prior", "_TYPE_,_NAME_,Gamma1,Gamma2,Gamma3\nCOV,Gamma1,1,0,0\nCOV,Gamma2,0,1,0\nCOV,Gamma9,0,0,1\n",
       own.c_str(), "leave the matrix incomplete"},
      {"prior", "_TYPE_,_NAME_,Gamma1,Gamma2,Gamma3\nCOV,Gamma1,1,0,0\nCOV,Gamma2,0,1,0\nCOV,Gamma3,0,0,-1\n",
       own.c_str(), "is not positive definite"},
      {"prior", "_TYPE_,_NAME_,Gamma1,age\nCOV,Gamma1,1,0.2\nCOV,age,0.3,1\n", shared.c_str(),
       "is not symmetric: the covariance of Gamma1 and age"},
      {"prior", "Gamma1,Gamma2,Gamma3\n1,1,1\n", own.c_str(), "The variable _TYPE_ is not in the prior data set"},
      {"starts", "Gamma1,Gamma3,age,sex\n-9,0,0,0\n", "initial=starts spline",
       "The variable Gamma2 is not in the INITIAL= data set WORK.STARTS"},
      {"starts", "Gamma1,Gamma2,Gamma3,age,sex\n-9,1,.,0,0\n", "initial=starts spline",
       "has no value for every parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + c.options);
    folder_.write(std::string(c.file) + ".csv", c.rows);
    const TolmaRun r = spline(c.options);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("PosteriorSample"));
  }
}

// With BY variables each group's chain starts from the group's own INITIAL=
// row, and the first chain's start is the row's values.
TEST_F(ModelDataSetTest, SplineChainsStartFromTheByGroupsOwnRows) {
  write_lung_in_two_groups();
  const std::string step =
      "proc tolma data=byg; model time*status(1) = age; by g; bayes seed=5 nbi=5 nmc=20 diagnostics=none spline";
  TolmaRun r = run(step + "; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  std::string rows = "g,Gamma1,Gamma2,Gamma3,age\n";
  std::vector<std::vector<double>> starts;
  for (int g = 1; g <= 2; ++g) {
    const Table mle = r.table(g == 1 ? "Mle" : "Mle_2");
    std::vector<double> start;
    for (size_t j = 0; j < 4; ++j) start.push_back(mle.number(j, "Estimate") + 0.01 * g);
    starts.push_back(start);
    char line[160];
    std::snprintf(line, sizeof line, "%d,%.17g,%.17g,%.17g,%.17g\n", g, start[0], start[1], start[2], start[3]);
    rows += line;
  }
  folder_.write("starts.csv", rows);
  r = run(step + " initial=starts; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const char* names[] = {"Gamma1", "Gamma2", "Gamma3", "age"};
  for (int g = 0; g < 2; ++g) {
    const Table t = r.table(g == 0 ? "InitialValues" : "InitialValues_2");
    ASSERT_EQ(t.rows.size(), 1u);
    for (size_t j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(t.number(0, names[j]), starts[g][j]) << names[j];
  }
}

// The frailty model on kidney: VAR rows and a diagonal COV matrix state
// the inline VAR= prior, so the seeded chains are the same chain (the COV
// prior's penalty reads its factor, while its table shows it as read).
TEST_F(ModelDataSetTest, FrailtyInputPriorsGiveTheInlinePriorsPosterior) {
  folder_.write("kidney.csv", read_text_file(test_data("kidney.csv")));
  const std::string step =
      "proc tolma data=kidney; class id; model time*status(0) = age sex; random id / dist=lognormal; "
      "bayes seed=3 nbi=50 nmc=300 diagnostics=none outpost=post coeffprior=normal";
  TolmaRun r = run(step + "(var=0.25); run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table inline_prior = outpost();
  for (const char* rows : {"_TYPE_,sex,age\nVAR,0.25,0.25\n", "_TYPE_,_NAME_,age,sex\nCOV,sex,0,0.25\nCOV,age,0.25,.\n"}) {
    SCOPED_TRACE(rows);
    folder_.write("prior.csv", rows);
    r = run(step + "(input=prior); run;");
    ASSERT_EQ(r.status, 0) << r.log;
    expect_same_chain(outpost(), inline_prior, {"age", "sex", "Theta"});
  }
  const Table covariance = r.table("NormalCoeffPrior");
  EXPECT_EQ(covariance.number(covariance.row_of("sex"), "sex"), 0.25);
  EXPECT_EQ(covariance.number(covariance.row_of("age"), "sex"), 0);
}

// INITIAL= of the frailty model: the coefficients, the frailties by their
// names and Theta; a value it lacks takes the default start (0, Theta 1).
// With BY variables each group reads its own row; every malformed data
// set is refused with its message.
TEST_F(ModelDataSetTest, FrailtyDataSetsStartTheChainOrAreRefused) {
  const Table kidney = read_table(test_data("kidney.csv"));
  std::string by_sex = "g,id,time,status,age\n";
  for (const char* sex : {"1", "2"})
    for (size_t i = 0; i < kidney.rows.size(); ++i)
      if (kidney.text(i, "sex") == sex)
        by_sex += std::string(sex) + "," + kidney.text(i, "id") + "," + kidney.text(i, "time") + "," +
                  kidney.text(i, "status") + "," + kidney.text(i, "age") + "\n";
  folder_.write("kidney.csv", by_sex);
  auto step = [&](const std::string& by, const std::string& options) {
    return run("proc tolma data=kidney; class id; model time*status(0) = age; random id;" + by +
               " bayes seed=3 nbi=5 nmc=10 diagnostics=none " + options + "; run;");
  };
  folder_.write("starts.csv", "age,id2,id1,Theta,id77\n0.01,0.5,-0.5,0.4,9\n");
  TolmaRun r = step("", "initial=starts");
  ASSERT_EQ(r.status, 0) << r.log;
  Table starts = r.table("InitialValues");
  EXPECT_EQ(starts.number(0, "age"), 0.01);
  EXPECT_EQ(starts.number(0, "id1"), -0.5);
  EXPECT_EQ(starts.number(0, "id2"), 0.5);
  EXPECT_EQ(starts.number(0, "id3"), 0);
  EXPECT_EQ(starts.number(0, "Theta"), 0.4);
  // id1 has sex 1 and id2 sex 2: each group reads the frailty it has.
  folder_.write("starts.csv", "g,age,id1,id2,Theta\n1,0.01,-0.5,.,0.4\n2,0.02,.,0.5,.\n");
  r = step(" by g;", "initial=starts");
  ASSERT_EQ(r.status, 0) << r.log;
  starts = r.table("InitialValues");
  const Table second = r.table("InitialValues_2");
  EXPECT_EQ(starts.number(0, "age"), 0.01);
  EXPECT_EQ(starts.number(0, "id1"), -0.5);
  EXPECT_EQ(starts.number(0, "Theta"), 0.4);
  EXPECT_EQ(second.number(0, "age"), 0.02);
  EXPECT_EQ(second.number(0, "id2"), 0.5);
  EXPECT_EQ(second.number(0, "Theta"), 1);

  struct Case {
    const char* file;
    const char* rows;
    const char* by;
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"starts", "age,Theta\n0.01,-1\n", "", "initial=starts", "start -1 of the frailty variance Theta is not above 0"},
      {"starts", "g,age\n1,0.01\n", " by g;", "initial=starts",
       "The INITIAL= data set has no observations for this BY group"},
      {"prior", "_TYPE_,age\nMEAN,0\n", "", "coeffprior=normal(input=prior)",
       "has no PRECISION, VAR or COV observation"},
      {"prior", "_TYPE_,age\nVAR,0\n", "", "coeffprior=normal(input=prior)", "A VAR value of the prior data set"},
      {"prior", "_TYPE_,age\nCOV,-1\n", "", "coeffprior=normal(input=prior)", "is not positive definite"},
      {"prior", "age\n1\n", "", "coeffprior=normal(input=prior)", "The variable _TYPE_ is not in the prior data set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows) + c.options);
    folder_.write(std::string(c.file) + ".csv", c.rows);
    r = step(c.by, c.options);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    // A group refused leaves no posterior table (the first BY group has its own).
    EXPECT_FALSE(r.has_table(*c.by != '\0' ? "PostSumInt_2" : "PostSumInt"));
  }
}

}  // namespace
