// BASELINE OUT= under BAYES on lung, two strata (sex), the model age: at
// every TIMELIST= time the posterior mean survival and cumulative hazard
// and their limits equal the average, the standard deviation, the
// equal-tail quantiles (the chain library's percentile definition 5) and
// the HPD interval over the kept draws of the curve computed here from
// OUTPOST=: for each draw b the Breslow baseline of the stratum,
//   H_b(t | z) = e^(z b) sum_{t_i <= t} d_i / sum_{R(t_i)} e^(x b),
// written out from the data (every death of a tied time in d_i, whatever
// TIES= says), and S_b = e^(-H_b). A time before the stratum's first death
// has survival 1, cumulative hazard 0 and no limits, and no draws in
// OUTSAMPLE=, which otherwise holds every draw's curve. A covariate set with a
// missing value is refused (405/681), and a COVARIATES= data set with no
// usable set says so (405/682).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "mcmc/mcmc_summary.h"
#include "support/module_host.h"
#include "support/sanitizer_build.h"
#include "support/tolma_program.h"

namespace {

struct Subject {
  double time;
  bool death;
  std::vector<double> x;
};

double linear(const std::vector<double>& x, const std::vector<double>& b) {
  double eta = 0;
  for (size_t j = 0; j < b.size(); ++j) eta += x[j] * b[j];
  return eta;
}

// The curve of one draw b at time t for the covariate set z.
double cumulative_hazard(const std::vector<Subject>& stratum, const std::vector<double>& b,
                         const std::vector<double>& z, double t) {
  std::vector<double> death_times;
  for (const Subject& s : stratum)
    if (s.death && s.time <= t) death_times.push_back(s.time);
  std::sort(death_times.begin(), death_times.end());
  death_times.erase(std::unique(death_times.begin(), death_times.end()), death_times.end());
  double h = 0;
  for (double ti : death_times) {
    double deaths = 0, risk = 0;
    for (const Subject& s : stratum) {
      if (s.time >= ti) risk += std::exp(linear(s.x, b));
      if (s.time == ti && s.death) deaths += 1;
    }
    h += deaths / risk;
  }
  return std::exp(linear(z, b)) * h;
}

class PosteriorBaselineTest : public ModuleHostTest {
 protected:
  PosteriorBaselineTest() { folder_.write("lung.csv", read_text_file(test_data("lung.csv"))); }

  // mean, sd, equal-tail and HPD limits of the values at alpha 0.05.
  std::vector<double> summary(std::vector<double> values) {
    McmcSummaryRequest r = default_mcmc_summary_request();
    double alpha = 0.05;
    r.mean_sd = r.percentiles = r.hpd = 1;
    r.eqt_alpha = r.hpd_alpha = &alpha;
    r.eqt_len = r.hpd_len = 1;
    McmcSummary* s = nullptr;
    EXPECT_EQ(zmcmssc(&s, values.data(), static_cast<int32_t>(values.size()), &r), 0);
    summarize_mcmc_parameter(s);
    std::vector<double> out{s->mean_sd->mean, s->mean_sd->sd, s->percentiles->intervals[0],
                            s->percentiles->intervals[1], s->hpd->intervals[0], s->hpd->intervals[1]};
    release_mcmc_summary(s);
    return out;
  }

  ScratchFolder folder_;
};

void expect_near(double module, double here, const std::string& what) {
  EXPECT_NEAR(module, here, 1e-9 * std::max(1.0, std::fabs(here))) << what;
}

TEST_F(PosteriorBaselineTest, CurvesAreTheBreslowBaselineSummarisedOverTheDraws) {
  const int nmc = kSanitizerBuild ? 100 : 300;
  folder_.write("sets.csv", "age\n50\n.\n70\n");
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = age; strata sex; "
               "baseline out=bl covariates=sets outsample=bs survival=_all_ cumhaz=_all_ xbeta=xb timelist=1 100 365 600; "
               "bayes seed=9 nbi=50 nmc=" + std::to_string(nmc) + " outpost=post; run;");
  ASSERT_LE(run.status, 1) << run.log;
  // Set 2 is refused, once for all strata.
  EXPECT_NE(run.log.find("Covariate set 2 of the COVARIATES= data set has a missing"), std::string::npos) << run.log;
  const Table post = read_table(folder_.file("POST.csv"));
  const Table bl = read_table(folder_.file("BL.csv"));
  ASSERT_EQ(bl.rows.size(), 2u * 2 * 4);  // strata x usable sets x times
  // Each row names its stratum and covariate set by number.
  EXPECT_EQ(bl.number(0, "_Stratum_"), 1);
  EXPECT_EQ(bl.number(0, "_Vector_"), 1);
  EXPECT_EQ(bl.number(bl.rows.size() - 1, "_Stratum_"), 2);
  EXPECT_EQ(bl.number(bl.rows.size() - 1, "_Vector_"), 3);
  const Table lung = read_table(test_data("lung.csv"));
  std::map<int, std::vector<Subject>> strata;
  for (size_t i = 0; i < lung.rows.size(); ++i)
    strata[static_cast<int>(lung.number(i, "sex"))].push_back(
        {lung.number(i, "time"), lung.number(i, "status") == 2, {lung.number(i, "age")}});
  // OUTSAMPLE= holds each draw's curve at the times from the first death
  // on, after its OUT= row: strata x sets x three times x the draws.
  const Table bs = read_table(folder_.file("BS.csv"));
  EXPECT_EQ(bs.columns, (std::vector<std::string>{"_Stratum_", "_Vector_", "time", "Iteration", "CumulativeHazard",
                                                  "Survival"}));
  ASSERT_EQ(bs.rows.size(), 2u * 2 * 3 * post.rows.size());
  size_t sample_row = 0;
  for (size_t k = 0; k < bl.rows.size(); ++k) {
    const int sex = static_cast<int>(bl.number(k, "sex"));
    const double z = bl.number(k, "age"), t = bl.number(k, "time");
    SCOPED_TRACE("sex " + std::to_string(sex) + " age " + std::to_string(z) + " time " + std::to_string(t));
    std::vector<double> hazards, survivals, predictors;
    for (size_t r = 0; r < post.rows.size(); ++r) {
      const double b = post.number(r, "age");
      hazards.push_back(cumulative_hazard(strata[sex], {b}, {z}, t));
      survivals.push_back(std::exp(-hazards.back()));
      predictors.push_back(z * b);
    }
    expect_near(bl.number(k, "xb"), summary(predictors)[0], "XBETA");
    if (t < 5) {
      // Before the first death of either stratum.
      EXPECT_EQ(bl.number(k, "Survival"), 1);
      EXPECT_EQ(bl.number(k, "CumHaz"), 0);
      EXPECT_EQ(bl.text(k, "LowerCredibleSurvival"), ".");
      continue;
    }
    for (size_t r = 0; r < post.rows.size(); ++r, ++sample_row) {
      EXPECT_EQ(bs.number(sample_row, "_Stratum_"), sex);
      EXPECT_EQ(bs.number(sample_row, "time"), t);
      EXPECT_EQ(bs.number(sample_row, "Iteration"), post.number(r, "Iteration"));
      expect_near(bs.number(sample_row, "CumulativeHazard"), hazards[r], "a draw's cumulative hazard");
      expect_near(bs.number(sample_row, "Survival"), survivals[r], "a draw's survival");
    }
    const std::vector<double> h = summary(hazards), s = summary(survivals);
    const char* survival_columns[] = {"Survival", "StdErrSurvival", "LowerCredibleSurvival", "UpperCredibleSurvival",
                                      "LowerHPDSurvival", "UpperHPDSurvival"};
    const char* hazard_columns[] = {"CumHaz", "StdErrCumHaz", "LowerCumHaz", "UpperCumHaz", "LowerHPDCumHaz",
                                    "UpperHPDCumHaz"};
    for (int c = 0; c < 6; ++c) {
      expect_near(bl.number(k, survival_columns[c]), s[c], survival_columns[c]);
      expect_near(bl.number(k, hazard_columns[c]), h[c], hazard_columns[c]);
    }
    // The posterior mean survival is the mean of e^(-H), not e^(-mean H).
    EXPECT_GE(bl.number(k, "Survival"), std::exp(-bl.number(k, "CumHaz")) - 1e-12);
  }
}

TEST_F(PosteriorBaselineTest, NoUsableCovariateSetIsSaid) {
  folder_.write("sets.csv", "age\n.\n");
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = age; baseline out=bl covariates=sets; "
               "bayes seed=9 nbi=10 nmc=20; run;");
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("No covariate set"), std::string::npos) << run.log;
}

// The reference set of a model whose fit leaves an observation out (a
// missing ph_ecog): the stratum's means of the observations used, and the
// risk sets of those alone.
TEST_F(PosteriorBaselineTest, TheReferenceSetsCurveUsesTheObservationsOfTheFit) {
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = age ph_ecog; baseline out=bl survival=s timelist=200 400; "
               "bayes seed=4 nbi=20 nmc=50 outpost=post; run;");
  ASSERT_LE(run.status, 1) << run.log;
  const Table post = read_table(folder_.file("POST.csv")), bl = read_table(folder_.file("BL.csv"));
  const Table lung = read_table(test_data("lung.csv"));
  std::vector<Subject> used;
  for (size_t i = 0; i < lung.rows.size(); ++i)
    if (!lung.text(i, "ph_ecog").empty())
      used.push_back({lung.number(i, "time"), lung.number(i, "status") == 2,
                      {lung.number(i, "age"), lung.number(i, "ph_ecog")}});
  std::vector<double> means(2, 0);
  for (const Subject& s : used)
    for (size_t j = 0; j < 2; ++j) means[j] += s.x[j] / used.size();
  ASSERT_EQ(bl.rows.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(bl.number(k, "age"), means[0], 1e-9);
    std::vector<double> survivals;
    for (size_t r = 0; r < post.rows.size(); ++r)
      survivals.push_back(std::exp(-cumulative_hazard(used, {post.number(r, "age"), post.number(r, "ph_ecog")}, means,
                                                      bl.number(k, "time"))));
    expect_near(bl.number(k, "s"), summary(survivals)[0], "survival");
  }
}

// Without BAYES there are no draws for OUTSAMPLE=: a note says so.
TEST_F(PosteriorBaselineTest, OutsampleWithoutBayesIsNoted) {
  const TolmaRun run =
      run_tolma_program(folder_, "proc tolma data=lung; model time*status(1) = age; baseline out=bl outsample=bs; run;");
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.log.find("OUTSAMPLE= of the BASELINE statement is ignored"), std::string::npos) << run.log;
}

}  // namespace
