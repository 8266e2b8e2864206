// The BAYES statement through whole steps of tolma: its settings and their
// messages, the kept iterations, the set-up tables, OUTPOST= and its
// columns, the chains' starts, and the reproducibility of a seeded run
// under any THREADS and CPUCOUNT setting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

class BayesStepTest : public ::testing::Test {
 protected:
  BayesStepTest() { folder_.write("lung.csv", read_text_file(test_data("lung.csv"))); }
  TolmaRun run(const std::string& program) { return run_tolma_program(folder_, program); }
  // A step on lung with the given MODEL effects and BAYES options.
  TolmaRun bayes(const std::string& options, const std::string& effects = "age sex", const std::string& proc = "") {
    return run("proc tolma data=lung" + proc + "; model time*status(1) = " + effects + "; bayes " + options +
               "; run;");
  }
  Table outpost() const { return read_table(folder_.file("POST.csv")); }
  ScratchFolder folder_;
};

TEST_F(BayesStepTest, SettingsOutOfRangeEndTheStepWithTheirMessage) {
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"nmc=0", "NMC=0 is not valid"},
      {"thin=0", "THIN=0 is not valid"},
      {"seed=3000000000", "SEED= may be at most 2147483647"},
      {"statistics(alpha=0.05 1)=summary", "ALPHA= values of STATISTICS="},
      {"statistics(percent=50 101)=summary", "PERCENT= values of STATISTICS="},
      {"abscissa=(-1 0 -2)", "ascending order"},
      {"abscissa=(-6 0 1)", "between -5 and 5"},
      {"abscissa=(-1 0 0 1)", "strictly inside (-5, 5)"},
      {"abscissa=(-5 0 1)", "strictly inside (-5, 5)"},
      {"abscissa=(-4.8 to 4.8 by 0.2)", "at most 24 can be used"},
      {"coeffprior=normal(var=0)", "VAR=0 is not valid"},
      {"coeffprior=normal(relvar=0)", "RELVAR=0 is not valid"},
      {"coeffprior=zellner sampling=rwm", "Zellner prior cannot be used with SAMPLING=RWM"},
      {"coeffprior=zellner(g=0)", "G=0 is not valid"},
      {"diagnostics=gelman(nchain=1)", "at least 2 chains"},
      {"diagnostics=geweke(frac1=0.5 frac2=0.5)", "FRAC1=0.5 must be below FRAC2=0.5"},
      {"diagnostics=raftery(q=1)", "QUANTILE=1 is not valid"},
      {"diagnostics=heidelberger(eps=0)", "EPS=0 of the Heidelberger-Welch"},
      {"piecewise=hazard piecewise=loghazard", "cannot both be given"},
      {"piecewise=loghazard(interval=(-1 5))", "must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const TolmaRun r = bayes(c.options);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
  }
}

TEST_F(BayesStepTest, OneOrTwoAbscissaeFallBackToTheDefaults) {
  const TolmaRun r = bayes("seed=3 nbi=10 nmc=20 abscissa=(-1 1)", "sex");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("needs at least three points"), std::string::npos);
}

// Iteration counts burn-in iterations too: the kept ones are NBI + 1,
// NBI + 1 + THIN, ..., ceil(NMC / THIN) of them, under either sampler.
TEST_F(BayesStepTest, KeptIterationsFollowNbiNmcAndThin) {
  struct Case {
    const char* options;
    std::vector<double> iterations;
  };
  const Case cases[] = {
      {"nbi=200 nmc=10 thin=4", {201, 205, 209}},
      {"nbi=200 nmc=10 thin=5", {201, 206}},
      {"nbi=0 nmc=3 thin=5", {1}},
      {"nbi=100 nmc=10 thin=3 sampling=rwm", {101, 104, 107, 110}},
      {"nbi=0 nmc=3 sampling=rwm", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const TolmaRun r = bayes(std::string("seed=5 outpost=post ") + c.options, "sex", " noprint");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table post = outpost();
    ASSERT_EQ(post.rows.size(), c.iterations.size());
    for (size_t i = 0; i < c.iterations.size(); ++i) EXPECT_EQ(post.number(i, "Iteration"), c.iterations[i]);
  }
  // NMC + THIN - 1 beyond 32 bits: the first draw alone is kept, and the
  // tables summarise it.
  for (const char* sampling : {"arms", "rwm"}) {
    SCOPED_TRACE(sampling);
    const TolmaRun r = bayes(std::string("seed=5 nbi=0 nmc=10 thin=2147483647 outpost=post sampling=") + sampling, "sex");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table post = outpost(), summary = r.table("PostSumInt");
    ASSERT_EQ(post.rows.size(), 1u);
    EXPECT_EQ(post.number(0, "Iteration"), 1);
    EXPECT_EQ(summary.number(0, "N"), 1);
    EXPECT_EQ(summary.number(0, "Mean"), post.number(0, "sex"));
  }
}

// OUTPOST= holds Iteration, the parameters, LogLike and LogPost; ALLCHAINS
// puts the Chain first and writes every chain's rows, NEVAL adds the
// evaluation counts. LogPost is LogLike less the prior's penalty
// 0.5 sum b^2 / VAR.
TEST_F(BayesStepTest, OutpostHoldsEveryKeptDrawWithItsColumns) {
  TolmaRun r = bayes("seed=8 nbi=10 nmc=50 coeffprior=normal(var=0.5) outpost=post");
  ASSERT_EQ(r.status, 0) << r.log;
  Table post = outpost();
  EXPECT_EQ(post.columns, (std::vector<std::string>{"Iteration", "age", "sex", "LogLike", "LogPost"}));
  ASSERT_EQ(post.rows.size(), 50u);
  for (size_t i = 0; i < post.rows.size(); ++i) {
    const double a = post.number(i, "age"), s = post.number(i, "sex");
    EXPECT_NEAR(post.number(i, "LogPost"), post.number(i, "LogLike") - 0.5 * (a * a + s * s) / 0.5, 1e-9);
  }
  // RELVAR=: the precision of each coefficient is 1 / (2 x its estimate's
  // variance), the same at every draw (no likelihood evaluation changes it).
  r = bayes("seed=8 nbi=10 nmc=30 coeffprior=normal(relvar=2) outpost=post");
  ASSERT_EQ(r.status, 0) << r.log;
  post = outpost();
  const Table precisions = r.table("IndepNormalCoeffPrior");
  const double pa = precisions.number(precisions.row_of("age"), "Precision");
  const double ps = precisions.number(precisions.row_of("sex"), "Precision");
  for (size_t i = 0; i < post.rows.size(); ++i) {
    const double a = post.number(i, "age"), s = post.number(i, "sex");
    EXPECT_NEAR(post.number(i, "LogPost"), post.number(i, "LogLike") - 0.5 * (pa * a * a + ps * s * s), 1e-9);
  }
  r = bayes("seed=8 nbi=10 nmc=20 diagnostics=gelman allchains neval outpost=post");
  ASSERT_EQ(r.status, 0) << r.log;
  post = outpost();
  EXPECT_EQ(post.columns, (std::vector<std::string>{"Chain", "Iteration", "age", "sex", "LogLike", "LogPost",
                                                    "nEval_age", "nEval_sex"}));
  ASSERT_EQ(post.rows.size(), 60u);
  EXPECT_EQ(post.number(0, "Chain"), 1);
  EXPECT_EQ(post.number(59, "Chain"), 3);
  EXPECT_GE(post.number(0, "nEval_age"), 5);
  r = bayes("seed=8 nbi=10 nmc=20 sampling=rwm outpost=post");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(outpost().columns, (std::vector<std::string>{"Iteration", "age", "sex", "LogLike", "LogPost"}));
}

// r_h = c_h / c_0 with c_h = (1/n) sum_t (x_t - m)(x_(t+h) - m) over the n
// kept draws of OUTPOST=: a lag of n or more has no pair of draws and its
// autocorrelation is missing, however large (the largest 32-bit lag once
// overran the work sized by it).
TEST_F(BayesStepTest, AutocorrelationsBeyondTheKeptDrawsAreMissing) {
  const TolmaRun r = bayes("seed=6 nbi=10 nmc=20 diagnostics=autocorr(lags=1 19 20 2147483647) outpost=post", "sex");
  ASSERT_LE(r.status, 1) << r.log;
  const Table post = outpost();
  const size_t n = post.rows.size();
  ASSERT_EQ(n, 20u);
  double mean = 0;
  for (size_t t = 0; t < n; ++t) mean += post.number(t, "sex") / n;
  const auto c = [&](size_t h) {
    double sum = 0;
    for (size_t t = 0; t + h < n; ++t) sum += (post.number(t, "sex") - mean) * (post.number(t + h, "sex") - mean);
    return sum / n;
  };
  const Table autocorr = r.table("AutoCorr");
  ASSERT_EQ(autocorr.rows.size(), 1u);
  EXPECT_NEAR(autocorr.number(0, "Lag_1"), c(1) / c(0), 1e-12);
  EXPECT_NEAR(autocorr.number(0, "Lag_19"), c(19) / c(0), 1e-12);
  EXPECT_EQ(autocorr.text(0, "Lag_20"), ".");
  EXPECT_EQ(autocorr.text(0, "Lag_2147483647"), ".");
}

TEST_F(BayesStepTest, AFailedStepLeavesAnEarlierOutpostAsItWas) {
  ASSERT_EQ(bayes("seed=8 nbi=10 nmc=20 outpost=post").status, 0);
  const std::string before = read_text_file(folder_.file("POST.csv"));
  // A later step that stops at a setting after OUTPOST= is registered.
  EXPECT_EQ(bayes("seed=8 nmc=0 outpost=post").status, 2);
  EXPECT_EQ(read_text_file(folder_.file("POST.csv")), before);
}

TEST_F(BayesStepTest, SetUpTablesShowTheEstimatesThePriorAndTheStarts) {
  const TolmaRun plain = run("proc tolma data=lung; model time*status(1) = age sex; run;");
  const TolmaRun r = bayes("seed=8 nbi=10 nmc=20 coeffprior=normal(relvar=2) diagnostics=gelman(nchain=3)");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table estimates = plain.table("ParameterEstimates"), mle = r.table("Mle");
  for (const char* name : {"age", "sex"}) {
    SCOPED_TRACE(name);
    const size_t i = mle.row_of(name), k = estimates.row_of(name);
    EXPECT_NEAR(mle.number(i, "Estimate"), estimates.number(k, "Estimate"), 1e-12);
    EXPECT_NEAR(mle.number(i, "StdErr"), estimates.number(k, "StdErr"), 1e-12);
    EXPECT_NEAR(mle.number(i, "LowerCL"), mle.number(i, "Estimate") - 1.959963984540054 * mle.number(i, "StdErr"),
                1e-9);
  }
  // RELVAR=2: the prior precision is 1 / (2 x the estimate's variance).
  const Table prior = r.table("IndepNormalCoeffPrior");
  const double se = estimates.number(estimates.row_of("sex"), "StdErr");
  EXPECT_NEAR(prior.number(prior.row_of("sex"), "Precision"), 1 / (2 * se * se), 1e-9);
  // The Gibbs chains start at the normal approximation's centre and at
  // -3 and +3 of its standard deviations; with RELVAR=r both shrink by
  // r / (1 + r).
  const Table starts = r.table("InitialValues");
  ASSERT_EQ(starts.rows.size(), 3u);
  const double b = estimates.number(estimates.row_of("sex"), "Estimate");
  const double centre = b * 2 / 3, spread = std::sqrt(se * se * 2 / 3);
  EXPECT_NEAR(starts.number(0, "sex"), centre, 1e-9);
  EXPECT_NEAR(starts.number(1, "sex"), centre - 3 * spread, 1e-9);
  EXPECT_NEAR(starts.number(2, "sex"), centre + 3 * spread, 1e-9);
  EXPECT_EQ(starts.number(0, "Seed"), 8);
  const Table fit = r.table("BayesFitStatistics");
  const double dic = fit.number(0, "Value"), pd = fit.number(1, "Value");
  EXPECT_GT(pd, 0.5);
  EXPECT_LT(pd, 4);
  EXPECT_GT(dic, 1400);
}

TEST_F(BayesStepTest, RandomWalkTablesShowTuningBurnInAndSampling) {
  const TolmaRun r = bayes("seed=8 nbi=100 nmc=200 sampling=rwm", "age sex");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table tuning = r.table("TuningHistory");
  ASSERT_GE(tuning.rows.size(), 1u);
  // Two parameters: the target 0.35 and its band [0.275, 0.425]; tuning
  // ends at the first phase in the band.
  const double last = tuning.number(tuning.rows.size() - 1, "AcceptRate");
  EXPECT_GE(last, 0.275);
  EXPECT_LE(last, 0.425);
  EXPECT_EQ(r.table("BurnInHistory").rows.size(), 1u);
  EXPECT_EQ(r.table("SamplingHistory").rows.size(), 1u);
  EXPECT_EQ(r.table("InitialValues").rows.size(), 1u);
}

// A coefficient the fit cannot estimate (age2 = 2 age) is not sampled: the
// Gibbs sampler keeps it at 0, the random-walk engine samples the others
// alone and leaves the step's parameter names in their order.
TEST_F(BayesStepTest, CoefficientsTheFitCannotEstimateAreNotSampled) {
  const Table lung = read_table(test_data("lung.csv"));
  std::string data = "time,status,age,age2,sex\n";
  for (size_t i = 0; i < lung.rows.size(); ++i)
    data += lung.text(i, "time") + "," + lung.text(i, "status") + "," + lung.text(i, "age") + "," +
            std::to_string(2 * lung.number(i, "age")) + "," + lung.text(i, "sex") + "\n";
  folder_.write("aliased.csv", data);
  const std::string step = "proc tolma data=aliased; model time*status(1) = age age2 sex; bayes seed=4 nbi=10 nmc=30 ";
  TolmaRun r = run(step + "outpost=post; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  Table post = outpost();
  EXPECT_EQ(post.columns, (std::vector<std::string>{"Iteration", "age", "age2", "sex", "LogLike", "LogPost"}));
  for (size_t i = 0; i < post.rows.size(); ++i) EXPECT_EQ(post.number(i, "age2"), 0);
  const Table mle = r.table("Mle");
  EXPECT_EQ(mle.number(mle.row_of("age2"), "DF"), 0);
  r = run(step + "sampling=rwm outpost=post; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  post = outpost();
  EXPECT_EQ(post.columns, (std::vector<std::string>{"Iteration", "age", "sex", "LogLike", "LogPost"}));
  // The starting values of every coefficient, under the table's title.
  EXPECT_EQ(r.table("InitialValues").columns,
            (std::vector<std::string>{"Chain", "Seed", "age", "age2", "sex", "Title"}));
}

// The same seed gives the same draws, bit for bit, on every run and under
// any thread setting: a data set large enough that the likelihood's sums
// are shared among threads.
TEST_F(BayesStepTest, SeedReproducesEveryDrawUnderAnyThreadSetting) {
  std::string data = "time,status,x1,x2\n";
  uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 21000; ++i) {
    const double x1 = next() - 0.5, x2 = next() < 0.5 ? 1 : 0;
    const double time = std::floor(-std::log(next()) / std::exp(0.5 * x1 - 0.3 * x2) * 100) + 1;
    data += std::to_string(time) + "," + (next() < 0.8 ? "1" : "0") + "," + std::to_string(x1) + "," +
            std::to_string(x2) + "\n";
  }
  folder_.write("big.csv", data);
  for (const char* sampling : {"arms", "rwm"}) {
    SCOPED_TRACE(sampling);
    std::vector<std::string> samples;
    for (const char* options : {"nothreads", "threads cpucount=4", "threads cpucount=4"}) {
      const TolmaRun r = run(std::string("options ") + options +
                             "; proc tolma data=big noprint; model time*status(0) = x1 x2; bayes seed=11 nbi=2 "
                             "nmc=8 sampling=" + sampling + " outpost=post; run;");
      ASSERT_EQ(r.status, 0) << r.log;
      samples.push_back(read_text_file(folder_.file("POST.csv")));
    }
    for (size_t k = 1; k < samples.size(); ++k) EXPECT_EQ(samples[k], samples[0]);
  }
}

}  // namespace
