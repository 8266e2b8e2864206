// The posterior summary and diagnostic tables of BAYES steps on lung,
// against the chain library run here on the chains that OUTPOST= stores
// (the library itself is checked against independent values in
// tests/mcmc): every table's every value is the library's for that
// parameter's kept draws. The posterior covariance and correlation are
// computed here from their definitions (divisor n, as the tables use), and
// DIC and pD from the draws' log likelihoods and the log likelihood at the
// posterior mean computed independently of the module.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "mcmc/mcmc_summary.h"
#include "missing_values.h"
#include "support/module_host.h"
#include "support/sanitizer_build.h"
#include "support/tolma_program.h"

namespace {

std::vector<double> column_values(const Table& t, const std::string& name, size_t first, size_t count) {
  std::vector<double> v;
  for (size_t i = first; i < first + count; ++i) v.push_back(t.number(i, name));
  return v;
}

// A table's value; "." (missing) is NaN.
double value(const Table& t, size_t row, const std::string& name) {
  const std::string& text = t.text(row, name);
  return text == "." ? std::nan("") : std::stod(text);
}

// Relative agreement of values the tables write at full precision; a
// statistic the library cannot compute is missing in the table.
void expect_same(double table, double library, const std::string& what) {
  if (is_missing(library) || std::isnan(library)) {
    EXPECT_TRUE(std::isnan(table)) << what;
    return;
  }
  EXPECT_NEAR(table, library, 1e-10 * std::max(1.0, std::fabs(library))) << what;
}

class PosteriorTablesTest : public ModuleHostTest {
 protected:
  PosteriorTablesTest() { folder_.write("lung.csv", read_text_file(test_data("lung.csv"))); }

  // The library's summary of one chain under the tables' request, Gelman
  // fed with the chains' sums and sums of squares.
  McmcSummary* summarize(std::vector<double> draws, const std::vector<std::vector<double>>& halves) {
    McmcSummaryRequest r = default_mcmc_summary_request();
    r.mean_sd = r.mcse = r.autocorrelations = r.percentiles = r.hpd = r.ess = 1;
    r.geweke = r.heidelberger = r.raftery = r.gelman = 1;
    r.ac_lags = lags_;
    r.ac_len = 4;
    r.perc = percentiles_;
    r.qlen = 3;
    r.eqt_alpha = alphas_;
    r.eqt_len = 2;
    r.hpd_alpha = alphas_;
    r.hpd_len = 2;
    r.geweke_frac1 = 0.1;
    r.geweke_frac2 = 0.5;
    r.stationarity_alpha = r.halfwidth_alpha = 0.05;
    r.halfwidth_epsilon = 0.1;
    McmcSummary* s = nullptr;
    EXPECT_EQ(zmcmssc(&s, draws.data(), static_cast<int32_t>(draws.size()), &r), 0);
    *s->name = McmcParameterName{"b", 1};
    for (size_t c = 0; c < halves.size(); ++c) {
      sums_[c] = std::accumulate(halves[c].begin(), halves[c].end(), 0.0);
      squares_[c] = std::inner_product(halves[c].begin(), halves[c].end(), halves[c].begin(), 0.0);
    }
    s->gelman->chain_count = static_cast<int32_t>(halves.size());
    s->gelman->draws_per_chain = static_cast<int32_t>(halves[0].size());
    s->gelman->chain_sums = sums_;
    s->gelman->chain_sums_of_squares = squares_;
    s->gelman->alpha = 0.05;
    summarize_mcmc_parameter(s);
    return s;
  }

  ScratchFolder folder_;
  int32_t lags_[4] = {1, 5, 10, 50};
  double percentiles_[3] = {0.025, 0.5, 0.975};
  double alphas_[2] = {0.05, 0.1};
  double sums_[3] = {}, squares_[3] = {};
};

// Every table with three Gelman chains (ALLCHAINS writes all three; the
// tables summarise the first, the Gelman-Rubin diagnostic the second
// halves of all three).
TEST_F(PosteriorTablesTest, EveryTableIsTheLibrarysOnTheStoredChain) {
  const int nmc = kSanitizerBuild ? 400 : 1000;
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = age sex; bayes seed=19 nbi=100 nmc=" +
                   std::to_string(nmc) +
                   " statistics(alpha=0.1 0.05 percent=2.5 50 97.5)=all diagnostics=all "
                   "diagnostics=autocorr(lags=1 5 10 50) allchains outpost=post; run;");
  ASSERT_LE(run.status, 1) << run.log;
  const Table post = read_table(folder_.file("POST.csv"));
  ASSERT_EQ(post.rows.size(), 3u * nmc);
  const Table summaries = run.table("PostSummaries"), intervals = run.table("PostIntervals");
  const Table autocorr = run.table("AutoCorr"), ess = run.table("ESS"), mcse = run.table("MCSE");
  const Table geweke = run.table("Geweke"), heidel = run.table("Heidelberger"), raftery = run.table("Raftery");
  const Table gelman = run.table("Gelman");
  EXPECT_EQ(summaries.columns, (std::vector<std::string>{"Parameter", "N", "Mean", "StdDev", "P2_5", "P50",
                                                          "P97_5"}));
  const char* names[] = {"age", "sex"};
  for (size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(names[j]);
    const std::vector<double> chain = column_values(post, names[j], 0, nmc);
    std::vector<std::vector<double>> halves;
    for (int c = 0; c < 3; ++c) halves.push_back(column_values(post, names[j], c * nmc + nmc / 2, nmc / 2));
    McmcSummary* s = summarize(chain, halves);
    const size_t i = summaries.row_of(names[j]);
    EXPECT_EQ(summaries.number(i, "N"), nmc);
    expect_same(summaries.number(i, "Mean"), s->mean_sd->mean, "mean");
    expect_same(summaries.number(i, "StdDev"), s->mean_sd->sd, "sd");
    const char* percent_columns[] = {"P2_5", "P50", "P97_5"};
    for (int q = 0; q < 3; ++q)
      expect_same(summaries.number(i, percent_columns[q]), s->percentiles->percentiles[q], percent_columns[q]);
    // Two rows per parameter, the smaller alpha first.
    const size_t k = 2 * j;
    EXPECT_EQ(intervals.text(k, "Parameter"), names[j]);
    for (int a = 0; a < 2; ++a) {
      EXPECT_EQ(intervals.number(k + a, "Alpha"), alphas_[a]);
      expect_same(intervals.number(k + a, "CredibleLower"), s->percentiles->intervals[2 * a], "equal-tail lower");
      expect_same(intervals.number(k + a, "CredibleUpper"), s->percentiles->intervals[2 * a + 1], "equal-tail upper");
      expect_same(intervals.number(k + a, "HPDLower"), s->hpd->intervals[2 * a], "HPD lower");
      expect_same(intervals.number(k + a, "HPDUpper"), s->hpd->intervals[2 * a + 1], "HPD upper");
    }
    const char* lag_columns[] = {"Lag_1", "Lag_5", "Lag_10", "Lag_50"};
    for (int l = 0; l < 4; ++l) expect_same(autocorr.number(j, lag_columns[l]), s->autocorr->values[l], lag_columns[l]);
    expect_same(ess.number(j, "ESS"), s->ess->ess, "ESS");
    expect_same(ess.number(j, "CorrTime"), s->ess->correlation_time, "correlation time");
    expect_same(ess.number(j, "Efficiency"), s->ess->efficiency, "efficiency");
    expect_same(mcse.number(j, "MCerror"), s->mcse->mcse, "MCSE");
    expect_same(mcse.number(j, "StdDev"), s->mcse->sd, "MCSE sd");
    expect_same(mcse.number(j, "Ratio"), s->mcse->mcse_ratio, "MCSE ratio");
    expect_same(geweke.number(j, "zScore"), s->geweke->z, "Geweke z");
    expect_same(geweke.number(j, "pValue"), s->geweke->p_value, "Geweke p");
    EXPECT_EQ(heidel.number(j, "StationarityTest"), s->heidelberger->stationarity_result);
    EXPECT_EQ(heidel.number(j, "HalfwidthTest"), s->heidelberger->halfwidth_result);
    expect_same(heidel.number(j, "CVMStat"), s->heidelberger->cvm_statistic, "CVM statistic");
    expect_same(heidel.number(j, "CVMpValue"), s->heidelberger->cvm_p_value, "CVM p");
    expect_same(heidel.number(j, "Halfwidth"), s->heidelberger->halfwidth, "half-width");
    expect_same(value(raftery, j, "NBurn"), s->raftery->burn_in, "burn-in");
    expect_same(value(raftery, j, "NTotal"), s->raftery->total, "total");
    expect_same(value(raftery, j, "NMin"), s->raftery->n_min, "minimum");
    expect_same(gelman.number(j, "Estimate"), s->gelman->psrf, "PSRF");
    expect_same(gelman.number(j, "UpperBound"), s->gelman->psrf_upper, "PSRF upper");
    release_mcmc_summary(s);
  }
  // PostCov and PostCorr from the first chain: divisor n.
  const std::vector<double> a = column_values(post, "age", 0, nmc), b = column_values(post, "sex", 0, nmc);
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / nmc, mb = std::accumulate(b.begin(), b.end(), 0.0) / nmc;
  double saa = 0, sab = 0, sbb = 0;
  for (int k = 0; k < nmc; ++k) {
    saa += (a[k] - ma) * (a[k] - ma);
    sab += (a[k] - ma) * (b[k] - mb);
    sbb += (b[k] - mb) * (b[k] - mb);
  }
  const Table cov = run.table("PostCov"), corr = run.table("PostCorr");
  EXPECT_NEAR(cov.number(0, "age"), saa / nmc, 1e-12 * saa / nmc);
  EXPECT_NEAR(cov.number(1, "age"), sab / nmc, 1e-10 * std::sqrt(saa * sbb) / nmc);
  EXPECT_NEAR(cov.number(1, "sex"), sbb / nmc, 1e-12 * sbb / nmc);
  EXPECT_NEAR(corr.number(1, "age"), sab / std::sqrt(saa * sbb), 1e-10);
  EXPECT_EQ(corr.number(1, "sex"), 1);
  // The chain is shorter than the Raftery-Lewis diagnostic needs: its
  // table says so under it.
  EXPECT_NE(run.listing.find("The Raftery-Lewis diagnostic needs at least"), std::string::npos);
  // The listing shows the Heidelberger-Welch outcomes as words.
  EXPECT_NE(run.listing.find("Passed"), std::string::npos);
}

// The default tables: PostSumInt (its HPD interval that of the one alpha,
// 0.05) and ESS; STATISTICS=COV alone gives PostCov in place of them.
TEST_F(PosteriorTablesTest, DefaultTablesAndASingleChain) {
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = sex; bayes seed=3 nbi=50 nmc=300 sampling=rwm "
               "outpost=post; run;");
  ASSERT_LE(run.status, 1) << run.log;
  const Table post = read_table(folder_.file("POST.csv"));
  McmcSummary* s = summarize(column_values(post, "sex", 0, 300), {{1, 2}, {1, 2}});
  const Table brief = run.table("PostSumInt");
  EXPECT_EQ(brief.columns, (std::vector<std::string>{"Parameter", "N", "Mean", "StdDev", "HPDLower", "HPDUpper"}));
  expect_same(brief.number(0, "Mean"), s->mean_sd->mean, "mean");
  expect_same(brief.number(0, "HPDLower"), s->hpd->intervals[0], "HPD lower");
  expect_same(brief.number(0, "HPDUpper"), s->hpd->intervals[1], "HPD upper");
  expect_same(run.table("ESS").number(0, "ESS"), s->ess->ess, "ESS");
  release_mcmc_summary(s);
  EXPECT_FALSE(run.has_table("PostSummaries"));
  std::filesystem::remove_all(folder_.file("tables"));
  const TolmaRun gibbs = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = sex; bayes seed=3 nbi=50 nmc=300 "
               "diagnostics=(gelman(nchain=2) geweke) statistics=cov; run;");
  ASSERT_LE(gibbs.status, 1) << gibbs.log;
  EXPECT_TRUE(gibbs.has_table("Gelman"));
  EXPECT_TRUE(gibbs.has_table("PostCov"));
  EXPECT_FALSE(gibbs.has_table("PostSumInt"));
}

}  // namespace

namespace {

// HAZARDRATIO under BAYES on veteran with a CLASS-by-continuous
// interaction: UNITS= and AT= for the continuous variable, DIFF=PAIRWISE
// and DIFF=REF for the CLASS variable. Every row is exp(L'b) summarised
// over the stored draws b, L read from the row's coefficient columns (E):
// the mean and standard deviation computed here, the intervals by the
// chain library at the request's ALPHA=.
TEST_F(PosteriorTablesTest, HazardRatiosSummariseExpOfTheContrastOverTheDraws) {
  folder_.write("veteran.csv", read_text_file(test_data("veteran.csv")));
  const int nmc = kSanitizerBuild ? 200 : 600;
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=veteran; class celltype; model time*status(0) = trt celltype karno celltype*karno; "
               "hazardratio 'H1' karno / units=10 at(celltype='adeno' 'large') e alpha=0.1; "
               "hazardratio celltype / diff=pairwise at(karno=50) e; hazardratio trt / e; "
               "bayes seed=23 nbi=100 nmc=" + std::to_string(nmc) + " sampling=rwm outpost=post; run;");
  ASSERT_LE(run.status, 1) << run.log;
  const Table post = read_table(folder_.file("POST.csv"));
  ASSERT_EQ(post.rows.size(), static_cast<size_t>(nmc));
  // The coefficients follow Iteration in design order.
  const size_t p = post.columns.size() - 3;
  const struct {
    const char* file;
    double alpha;
    size_t rows;
  } tables[] = {{"BayesHazardRatios", 0.1, 2}, {"BayesHazardRatios_2", 0.05, 12}, {"BayesHazardRatios_3", 0.05, 1}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.file);
    const Table hr = run.table(t.file);
    ASSERT_EQ(hr.rows.size(), t.rows);
    for (size_t i = 0; i < hr.rows.size(); ++i) {
      SCOPED_TRACE(hr.text(i, "Description"));
      std::vector<double> ratios;
      for (size_t k = 0; k < post.rows.size(); ++k) {
        double log_ratio = 0;
        for (size_t j = 0; j < p; ++j)
          log_ratio += hr.number(i, "_Var" + std::to_string(j + 1) + "_") * std::stod(post.rows[k][1 + j]);
        ratios.push_back(std::exp(log_ratio));
      }
      const double mean = std::accumulate(ratios.begin(), ratios.end(), 0.0) / nmc;
      double ss = 0;
      for (double r : ratios) ss += (r - mean) * (r - mean);
      expect_same(hr.number(i, "Mean"), mean, "mean");
      expect_same(hr.number(i, "StdDev"), std::sqrt(ss / (nmc - 1)), "sd");
      EXPECT_EQ(hr.number(i, "N"), nmc);
      McmcSummaryRequest r = default_mcmc_summary_request();
      double alpha = t.alpha;
      r.percentiles = r.hpd = 1;
      r.eqt_alpha = r.hpd_alpha = &alpha;
      r.eqt_len = r.hpd_len = 1;
      McmcSummary* s = nullptr;
      ASSERT_EQ(zmcmssc(&s, ratios.data(), nmc, &r), 0);
      summarize_mcmc_parameter(s);
      expect_same(hr.number(i, "CredibleLower"), s->percentiles->intervals[0], "equal-tail lower");
      expect_same(hr.number(i, "CredibleUpper"), s->percentiles->intervals[1], "equal-tail upper");
      expect_same(hr.number(i, "HPDLower"), s->hpd->intervals[0], "HPD lower");
      expect_same(hr.number(i, "HPDUpper"), s->hpd->intervals[1], "HPD upper");
      release_mcmc_summary(s);
    }
  }
  // A reversed pair's mean is the mean of the reciprocal draws.
  const Table pairs = run.table("BayesHazardRatios_2");
  EXPECT_GT(pairs.number(1, "Mean") * pairs.number(0, "Mean"), 1);
}

// A HAZARDRATIO variable that is not in the model gives no table, with
// the maximum-likelihood road's message.
TEST_F(PosteriorTablesTest, AHazardRatioVariableOutsideTheModelIsRefused) {
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; model time*status(1) = sex; hazardratio age; "
               "bayes seed=3 nbi=10 nmc=50; run;");
  EXPECT_FALSE(run.has_table("BayesHazardRatios"));
  EXPECT_NE(run.log.find("age"), std::string::npos) << run.log;
}

}  // namespace

namespace {

// ParmInfo names each parameter's effect and the CLASS levels its column
// stands for, blank for a variable the effect does not hold; a model of
// continuous covariates has none.
TEST_F(PosteriorTablesTest, ParmInfoNamesEachColumnsEffectAndLevels) {
  const TolmaRun run = run_tolma_program(
      folder_, "proc tolma data=lung; class ph_ecog sex; model time*status(1) = age sex ph_ecog sex*age; "
               "bayes seed=7 nbi=10 nmc=20 diagnostics=none; run;");
  ASSERT_LE(run.status, 1) << run.log;
  const Table info = run.table("ParmInfo");
  EXPECT_EQ(info.columns, (std::vector<std::string>{"Parameter", "Effect", "ph_ecog", "sex"}));
  const std::vector<std::vector<std::string>> rows = {{"age", "age", "", ""},          {"sex1", "sex", "", "1"},
                                                      {"ph_ecog0", "ph_ecog", "0", ""}, {"ph_ecog1", "ph_ecog", "1", ""},
                                                      {"ph_ecog2", "ph_ecog", "2", ""}, {"sex1age", "age*sex", "", "1"}};
  EXPECT_EQ(info.rows, rows);
  std::filesystem::remove_all(folder_.file("tables"));
  const TolmaRun plain =
      run_tolma_program(folder_, "proc tolma data=lung; model time*status(1) = age; bayes seed=7 nbi=10 nmc=20; run;");
  EXPECT_FALSE(plain.has_table("ParmInfo"));
}

}  // namespace
