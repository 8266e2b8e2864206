// The priors of the piecewise-exponential model through whole steps of
// tolma: each hazard prior's density (LogLike - LogPost of every draw is
// its penalty, minus its log density without constants) and its table;
// the log hazards' and the coefficients' joint INPUT= prior; what an
// interval without events makes of each prior; and every malformed INPUT=
// data set of the hazards' priors with its own message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/small_matrices.h"
#include "support/tolma_program.h"

namespace {

class HazardPriorTest : public LungProgramTest {
 protected:
  // A step on lung with three intervals from INTERVAL=, one coefficient.
  TolmaRun piecewise(const std::string& scale, const std::string& options = "",
                     const std::string& intervals = "interval=(150 400)") {
    return run("proc tolma data=lung; model time*status(1) = sex; bayes seed=4 nbi=20 nmc=60 diagnostics=none " +
               options + " piecewise=" + scale + "(" + intervals + ") outpost=post; run;");
  }
};

constexpr const char* kHazards[] = {"Lambda1", "Lambda2", "Lambda3"};
constexpr const char* kLogHazards[] = {"Alpha1", "Alpha2", "Alpha3"};

std::vector<double> values_of(const Table& t, size_t row, const char* const* names) {
  std::vector<double> v;
  for (size_t k = 0; k < 3; ++k) v.push_back(t.number(row, names[k]));
  return v;
}

double gamma_penalty(double lambda, double shape, double rate) {
  return rate * lambda - (shape - 1) * std::log(lambda);
}

// lambda_1 ~ G(a_1, b_1), lambda_k | lambda_(k-1) ~ G(a_k, b_k / lambda_(k-1)).
double autoregressive_penalty(const std::vector<double>& l, const std::vector<double>& a,
                              const std::vector<double>& b) {
  double p = gamma_penalty(l[0], a[0], b[0]);
  for (size_t k = 1; k < l.size(); ++k) {
    const double r = b[k] * l[k] / l[k - 1];
    p += std::log(l[k]) + r - a[k] * std::log(r);
  }
  return p;
}

TEST_F(HazardPriorTest, EachPriorGivesItsDensityAndItsTable) {
  folder_.write("g.csv", "_TYPE_,Lambda1,Lambda2,Lambda3\nshape,2,3,4\nISCALE,10,20,30\nSHAPE,1,2,3\n");
  folder_.write("h.csv",
                "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3\nMEAN,,-6,-5,-5\nCOV,Alpha1,4,1,0\n"
                "COV,Alpha2,1,4,0\nCOV,Alpha3,0,0,9\n");
  const std::vector<double> shapes{1, 2, 3}, scales{10, 20, 30};
  const std::vector<double> mu{-6, -5, -5};
  const std::vector<double> v_inverse = invert_matrix({4, 1, 0, 1, 4, 0, 0, 0, 9}, 3);
  struct Case {
    const char* scale;
    const char* prior;
    const char* table;
    std::function<double(const std::vector<double>&, const Table& mle)> penalty;
  };
  const Case cases[] = {
      {"hazard", "improper", "ImproperHazardPrior",
       [](const std::vector<double>& l, const Table&) { return std::log(l[0]) + std::log(l[1]) + std::log(l[2]); }},
      {"hazard", "uniform", "UniformHazardPrior", [](const std::vector<double>&, const Table&) { return 0.0; }},
      {"hazard", "gamma(shape=2 iscale=3)", "IndepGammaPrior",
       [](const std::vector<double>& l, const Table&) {
         return gamma_penalty(l[0], 2, 3) + gamma_penalty(l[1], 2, 3) + gamma_penalty(l[2], 2, 3);
       }},
      // RELSHAPE=c: shape c lambda-hat_k, inverse scale c.
      {"hazard", "gamma(relshape=50)", "IndepGammaPrior",
       [](const std::vector<double>& l, const Table& mle) {
         double p = 0;
         for (size_t k = 0; k < 3; ++k) p += gamma_penalty(l[k], 50 * mle.number(k, "Estimate"), 50);
         return p;
       }},
      {"hazard", "gamma(input=g)", "IndepGammaPrior",
       [&](const std::vector<double>& l, const Table&) {
         double p = 0;
         for (size_t k = 0; k < 3; ++k) p += gamma_penalty(l[k], shapes[k], scales[k]);
         return p;
       }},
      {"hazard", "argamma(shape=2 iscale=1)", "AutoregGammaPrior",
       [](const std::vector<double>& l, const Table&) {
         return autoregressive_penalty(l, {2, 2, 2}, {1, 1, 1});
       }},
      {"hazard", "argamma(input=g)", "AutoregGammaPrior",
       [&](const std::vector<double>& l, const Table&) { return autoregressive_penalty(l, shapes, scales); }},
      {"loghazard", "uniform", "UniformLoghazPrior", [](const std::vector<double>&, const Table&) { return 0.0; }},
      {"loghazard", "normal(var=4)", "IndepNormalLoghazPrior",
       [](const std::vector<double>& a, const Table&) { return 0.125 * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }},
      // RELVAR=r: the variance r sd_k^2 of the estimate's.
      {"loghazard", "normal(relvar=2)", "IndepNormalLoghazPrior",
       [](const std::vector<double>& a, const Table& mle) {
         double p = 0;
         for (size_t k = 0; k < 3; ++k) p += 0.5 * a[k] * a[k] / (2 * std::pow(mle.number(k, "StdErr"), 2));
         return p;
       }},
      {"loghazard", "normal(input=h)", "NormalLogHazPrior",
       [&](const std::vector<double>& a, const Table&) {
         return 0.5 * quadratic_form_of(v_inverse, {a[0] - mu[0], a[1] - mu[1], a[2] - mu[2]});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scale) + " " + c.prior);
    const TolmaRun r = piecewise(c.scale, "", std::string("interval=(150 400) prior=") + c.prior);
    ASSERT_EQ(r.status, 0) << r.log;
    ASSERT_TRUE(r.has_table(c.table));
    const Table mle = r.table("Mle"), post = outpost();
    const bool log_scale = std::string(c.scale) == "loghazard";
    for (size_t i = 0; i < post.rows.size(); ++i) {
      const std::vector<double> theta = values_of(post, i, log_scale ? kLogHazards : kHazards);
      EXPECT_NEAR(post.number(i, "LogLike") - post.number(i, "LogPost"), c.penalty(theta, mle), 1e-8) << i;
    }
  }
}

// What the tables say of each prior: the shapes and inverse scales, the
// autoregressive prior's "b / previous", the improper prior's 1 / lambda,
// the normal prior's means and precisions or its covariance matrix.
TEST_F(HazardPriorTest, TablesDescribeThePriors) {
  TolmaRun r = piecewise("hazard", "", "interval=(150 400) prior=argamma(shape=2 iscale=1)");
  ASSERT_EQ(r.status, 0) << r.log;
  Table t = r.table("AutoregGammaPrior");
  EXPECT_EQ(t.number(2, "Shape"), 2);
  EXPECT_EQ(t.text(0, "IScale2"), "1");
  EXPECT_EQ(t.text(1, "IScale2"), "1 / Lambda1");
  EXPECT_EQ(t.text(2, "IScale2"), "1 / Lambda2");
  r = piecewise("hazard", "", "interval=(150 400) prior=gamma(relshape=50)");
  ASSERT_EQ(r.status, 0) << r.log;
  t = r.table("IndepGammaPrior");
  EXPECT_NEAR(t.number(1, "Shape"), 50 * r.table("Mle").number(1, "Estimate"), 1e-12);
  EXPECT_EQ(t.number(1, "IScale"), 50);
  r = piecewise("hazard");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.table("ImproperHazardPrior").text(2, "Prior"), "1 / Lambda3");
  folder_.write("h.csv", "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3\nCOV,Alpha1,4,1,0\nCOV,Alpha2,1,4,0\nCOV,Alpha3,0,0,9\n");
  r = piecewise("loghazard", "", "interval=(150 400) prior=normal(input=h)");
  ASSERT_EQ(r.status, 0) << r.log;
  t = r.table("NormalLogHazPrior");
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Parameter", "Mean", "Alpha1", "Alpha2", "Alpha3"}));
  EXPECT_EQ(t.number(0, "Alpha2"), 1);
  EXPECT_EQ(t.number(2, "Alpha3"), 9);
}

// One INPUT= data set as the log hazards' and the coefficients' prior: a
// covariance that ties them is one joint prior over the whole vector
// (NormalLoghaz_CoeffPrior, no table of its own for the log hazards); one
// whose log-hazard/coefficient block is zero is two priors, each with its
// table. Either way its penalty is 0.5 (x - mu)' V^-1 (x - mu) over the
// whole vector.
TEST_F(HazardPriorTest, AJointInputPriorCoversLogHazardsAndCoefficients) {
  for (const double cross : {0.5, 0.0}) {
    SCOPED_TRACE(cross);
    const std::string c = std::to_string(cross);
    folder_.write("j.csv", "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3,sex\nMEAN,,-6,-5,-5,0\nCOV,Alpha1,4,1,0," + c +
                               "\nCOV,Alpha2,1,4,0,0\nCOV,Alpha3,0,0,9,0\nCOV,sex," + c + ",0,0,1\n");
    const TolmaRun r = piecewise("loghazard", "coeffprior=normal(input=j)", "interval=(150 400) prior=normal(input=j)");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.has_table("NormalLoghaz_CoeffPrior"), cross != 0);
    EXPECT_EQ(r.has_table("NormalLogHazPrior"), cross == 0);
    EXPECT_EQ(r.has_table("NormalCoeffPrior"), cross == 0);
    const std::vector<double> v_inverse = invert_matrix({4, 1, 0, cross, 1, 4, 0, 0, 0, 0, 9, 0, cross, 0, 0, 1}, 4);
    const Table post = outpost();
    for (size_t i = 0; i < post.rows.size(); ++i) {
      const std::vector<double> x{post.number(i, "Alpha1") + 6, post.number(i, "Alpha2") + 5,
                                  post.number(i, "Alpha3") + 5, post.number(i, "sex")};
      EXPECT_NEAR(post.number(i, "LogLike") - post.number(i, "LogPost"), 0.5 * quadratic_form_of(v_inverse, x), 1e-8);
    }
  }
}

// An interval without events has nothing but its prior to tell its
// hazard: under a flat or improper prior the analysis stops, under a
// proper one it goes on with a warning. The last interval of INTERVAL=
// (1100 lies beyond the data) and the lowest of three intervals that the
// events' ties leave empty.
TEST_F(HazardPriorTest, IntervalsWithoutEventsNeedAProperPrior) {
  folder_.write("tied.csv", "time,status\n5,1\n4,1\n3,1\n3,1\n3,1\n3,1\n3,1\n3,1\n3,1\n3,1\n3,1\n3,1\n");
  struct Case {
    const char* data;
    const char* piecewise;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"lung", "hazard(interval=(100 1100))", "give other INTERVAL= boundaries or a gamma prior", 2},
      {"lung", "hazard(interval=(100 1100) prior=uniform)", "give other INTERVAL= boundaries or a gamma prior", 2},
      {"tied", "hazard(n=3)", "ask for fewer intervals or give a gamma prior", 2},
      {"lung", "hazard(interval=(100 1100) prior=gamma)", "drawn from their gamma prior", 1},
      {"lung", "hazard(interval=(100 1100) prior=gamma) sampling=rwm", "drawn from their gamma prior", 1},
      {"lung", "loghazard(interval=(100 1100))", "give other INTERVAL= boundaries or a normal prior", 2},
      {"tied", "loghazard(n=3)", "ask for fewer intervals or give a normal prior", 2},
      {"lung", "loghazard(interval=(100 1100) prior=normal(var=10))", "drawn from their normal prior", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piecewise);
    const TolmaRun r =
        run(std::string("proc tolma data=") + c.data +
            "; model time*status(0) = ; bayes seed=4 nbi=5 nmc=20 diagnostics=none piecewise=" + c.piecewise +
            " outpost=post; run;");
    EXPECT_EQ(r.status, c.status) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("has no events"), std::string::npos) << r.log;
    EXPECT_EQ(r.has_table("PosteriorSample"), c.status == 1);
  }
}

TEST_F(HazardPriorTest, MalformedHazardPriorDataSetsGiveTheirMessages) {
  struct Case {
    const char* prior;
    const char* rows;
    const char* message;
  };
  const Case cases[] = {
      {"normal", "_TYPE_,Alpha1,Alpha2,Alpha3\nMEAN,0,,0\nVAR,1,1,1\n", "A MEAN value of the prior data set"},
      {"normal", "_TYPE_,Alpha1,Alpha2,Alpha3\nPRECISION,1,,1\n", "A PRECISION value of the prior data set"},
      {"normal", "_TYPE_,Alpha1,Alpha2\nVAR,1,1\n", "A VAR value of the prior data set WORK.H is missing"},
      {"normal", "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3\nCOV,Alpha1,1,0,0\nCOV,Alpha2,0,1,0\nCOV,age,0,0,1\n",
       "leave the matrix incomplete"},
      {"normal", "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3\nCOV,Alpha1,1,0.5,0\nCOV,Alpha2,0.5,,0\n",
       "the COV observation of Alpha2 has no variance"},
      {"normal", "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3\nCOV,Alpha1,1,0.5,0\nCOV,Alpha2,0.6,1,0\nCOV,Alpha3,0,0,1\n",
       "the covariance of Alpha1 and Alpha2"},
      {"normal", "_TYPE_,Alpha1,Alpha2,Alpha3\nMEAN,0,0,0\n", "has no PRECISION, VAR or COV observation"},
      {"normal", "Alpha1,Alpha2,Alpha3\n1,1,1\n", "The variable _TYPE_ is not in the prior data set WORK.H"},
      {"gamma", "_TYPE_,Lambda1,Lambda2,Lambda3\nISCALE,1,1,1\n", "has no SHAPE observation"},
      {"gamma", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,1,,1\nISCALE,1,1,1\n", "A SHAPE value of the gamma prior"},
      {"gamma", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,1,0,1\nISCALE,1,1,1\n", "The SHAPE of Lambda2 in the gamma"},
      {"gamma", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,1,1,1\n", "has no ISCALE observation"},
      {"gamma", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,1,1,1\nISCALE,1,.,1\n",
       "An ISCALE value of the gamma prior "
       "data set WORK.H is missing"},
      {"gamma", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,1,1,1\nISCALE,1,-1,1\n", "is not positive"},
      {"gamma", "_TYPE_,Lambda1,Lambda2\nSHAPE,1,1\nISCALE,1,1\n", "The variable Lambda3 is not in the prior data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    folder_.write("h.csv", c.rows);
    const bool normal = std::string(c.prior) == "normal";
    const TolmaRun r = piecewise(normal ? "loghazard" : "hazard", "",
                                 std::string("interval=(150 400) prior=") + c.prior + "(input=h)");
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("PosteriorSample"));
  }
}

}  // namespace
