// The post-fitting statements after BAYES, through whole steps of tolma on
// the veteran data (137 patients; CLASS celltype with four levels,
// reference squamous, and trt with two, reference 2; continuous karno),
// with short Gibbs or random-walk chains, and on the kidney data with a
// shared frailty.
//
// Every row's posterior is recomputed here from the OUTPOST= draws: the
// row's combination L'b_k / divisor of each draw (its exponential under
// EXP), then their mean, standard deviation (divisor K - 1), equal-tail
// interval (the order statistics at alpha/2 and 1 - alpha/2: with c = K q,
// the (floor(c) + 1)-th, or the mean of the c-th and (c + 1)-th when c is
// whole) and HPD interval (of the windows between the i-th and the
// (i + m)-th order statistics, m = floor((1 - alpha) K + 1/2), the
// narrowest, the first of equal widths). The draws are written with 17
// significant digits, so the two sides agree to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "bridges/fit_store_file.h"
#include "support/tolma_program.h"
#include "tests/bridges/veteran_scoring_code.h"

namespace {

// A summary recomputed from the draws agrees to this (relative, or
// absolute near 0).
constexpr double kSameNumbers = 1e-10;

using Terms = std::vector<std::pair<std::string, double>>;

void expect_close(double value, double reference, const std::string& what) {
  EXPECT_NEAR(value, reference, kSameNumbers * std::max(1.0, std::fabs(reference))) << what;
}

// The order statistic of probability q of sorted draws.
double quantile(const std::vector<double>& sorted, double q) {
  const double c = static_cast<double>(sorted.size()) * q;
  const double whole = std::floor(c + 1e-9);
  const auto at = [&](double position) {
    return sorted[static_cast<size_t>(std::clamp(position, 1.0, static_cast<double>(sorted.size()))) - 1];
  };
  return c - whole < 1e-9 ? (at(whole) + at(whole + 1)) / 2 : at(whole + 1);
}

struct Summary {
  double mean, sd, lower, upper, hpd_lower, hpd_upper;
};

Summary summary_of(std::vector<double> draws, double alpha) {
  const auto k = static_cast<double>(draws.size());
  Summary s{};
  s.mean = std::accumulate(draws.begin(), draws.end(), 0.0) / k;
  double ss = 0;
  for (double d : draws) ss += (d - s.mean) * (d - s.mean);
  s.sd = std::sqrt(ss / (k - 1));
  std::sort(draws.begin(), draws.end());
  s.lower = quantile(draws, alpha / 2);
  s.upper = quantile(draws, 1 - alpha / 2);
  const auto m = static_cast<size_t>(std::floor((1 - alpha) * k + 0.5));
  size_t best = 0;
  for (size_t i = 0; i + m < draws.size(); ++i)
    if (draws[i + m] - draws[i] < draws[best + m] - draws[best]) best = i;
  s.hpd_lower = draws[best];
  s.hpd_upper = draws[best + m];
  return s;
}

// The OUTPOST= draws, by parameter name.
struct Draws {
  Table post;
  double of(size_t k, const std::string& name) const { return post.number(k, name); }
  size_t count() const { return post.rows.size(); }
  // L'b_k / divisor of every draw, or its exponential.
  std::vector<double> combination(const Terms& l, double divisor, bool exponentiate) const {
    std::vector<double> out;
    for (size_t k = 0; k < count(); ++k) {
      double sum = 0;
      for (const auto& [name, c] : l) sum += c * of(k, name);
      out.push_back(exponentiate ? std::exp(sum / divisor) : sum / divisor);
    }
    return out;
  }
};

// A row of a posterior table against its combination's draws, on the
// linear-predictor scale and, with EXP, draw by draw exponentiated.
void expect_posterior_row(const Table& t, size_t row, const Draws& draws, const Terms& l, double divisor,
                          double alpha, bool exponentiated) {
  const std::string what = "row " + std::to_string(row);
  EXPECT_EQ(t.number(row, "Alpha"), alpha) << what;
  for (const bool scale : {false, true}) {
    if (scale && !exponentiated) break;
    const std::string prefix = scale ? "Exp" : "";
    const Summary s = summary_of(draws.combination(l, divisor, scale), alpha);
    expect_close(t.number(row, prefix + "Mean"), s.mean, what + " " + prefix + "Mean");
    expect_close(t.number(row, prefix + "StdDev"), s.sd, what + " " + prefix + "StdDev");
    expect_close(t.number(row, prefix + "CredibleLower"), s.lower, what + " " + prefix + "CredibleLower");
    expect_close(t.number(row, prefix + "CredibleUpper"), s.upper, what + " " + prefix + "CredibleUpper");
    expect_close(t.number(row, prefix + "HPDLower"), s.hpd_lower, what + " " + prefix + "HPDLower");
    expect_close(t.number(row, prefix + "HPDUpper"), s.hpd_upper, what + " " + prefix + "HPDUpper");
  }
  if (!exponentiated) {
    EXPECT_EQ(std::count(t.columns.begin(), t.columns.end(), "ExpMean"), 0);
  }
}

class PostfitPosteriorTest : public ::testing::Test {
 protected:
  PostfitPosteriorTest() { std::filesystem::copy_file(test_data("veteran.csv"), folder_.file("veteran.csv")); }

  TolmaRun run(const std::string& classes, const std::string& model, const std::string& statements,
               const std::string& bayes, const std::string& options = "") {
    std::filesystem::remove_all(folder_.file("tables"));
    return run_tolma_program(folder_,
                             "proc tolma data=veteran; class " + classes + "; model time*status(0) = " + model + "; " +
                                 statements + " bayes seed=11 nbi=50 nmc=200 outpost=post " + bayes + "; run;",
                             options);
  }
  Draws draws() const { return Draws{read_table(folder_.file("POST.csv"))}; }

  static double mean_karno() {
    const Table data = read_table(test_data("veteran.csv"));
    double sum = 0;
    for (size_t i = 0; i < data.rows.size(); ++i) sum += data.number(i, "karno");
    return sum / static_cast<double>(data.rows.size());
  }

  ScratchFolder folder_;
};

// The rows of ESTIMATE and LSMESTIMATE, and the least-squares means and
// their differences: each the posterior of its combination over the draws,
// at the statement's ALPHA= or else the BAYES statement's first one.
TEST_F(PostfitPosteriorTest, EachRowIsThePosteriorOfItsCombinationOverTheDraws) {
  const TolmaRun r =
      run("celltype trt", "celltype trt karno",
          "estimate 'adeno vs large' celltype 1 -1 0, 'trt and karno' trt 1 karno 10 / exp; "
          "estimate 'halved' celltype 1 -1 0 / divisor=2 alpha=0.2; "
          "lsmestimate celltype 'adeno - others' 3 -1 -1 -1, 'by name' SmallCell -1 large 1 / exp alpha=0.05; "
          "lsmeans celltype / diff exp;",
          "statistics(alpha=0.1)=summary");
  ASSERT_EQ(r.status, 0) << r.log;
  const Draws d = draws();
  ASSERT_EQ(d.count(), 200u);
  const Terms adeno_large = {{"celltypeadeno", 1}, {"celltypelarge", -1}};

  const Table est = r.table("Estimates");
  ASSERT_EQ(est.rows.size(), 2u);
  expect_posterior_row(est, 0, d, adeno_large, 1, 0.1, true);
  expect_posterior_row(est, 1, d, {{"trt1", 1}, {"karno", 10}}, 1, 0.1, true);
  expect_posterior_row(r.table("Estimates_2"), 0, d, adeno_large, 2, 0.2, false);

  const Table lsm = r.table("LSMEstimates");
  ASSERT_EQ(lsm.rows.size(), 2u);
  expect_posterior_row(lsm, 0, d, {{"celltypeadeno", 3}, {"celltypelarge", -1}, {"celltypesmallcell", -1}}, 1, 0.05,
                       true);
  expect_posterior_row(lsm, 1, d, {{"celltypelarge", 1}, {"celltypesmallcell", -1}}, 1, 0.05, true);

  // A balanced mean: its level's coefficient, half trt 1's, the mean karno's
  // share of karno's.
  const std::vector<std::string> levels = {"adeno", "large", "smallcell", "squamous"};
  const auto mean_of = [&](size_t i) {
    Terms l = {{"trt1", 0.5}, {"karno", mean_karno()}};
    if (levels[i] != "squamous") l.emplace_back("celltype" + levels[i], 1);
    return l;
  };
  const Table means = r.table("LSMeans");
  ASSERT_EQ(means.rows.size(), 4u);
  for (size_t i = 0; i < 4; ++i) expect_posterior_row(means, i, d, mean_of(i), 1, 0.1, true);
  const Table diffs = r.table("Diffs");
  ASSERT_EQ(diffs.rows.size(), 6u);
  size_t row = 0;
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = a + 1; b < 4; ++b, ++row) {
      EXPECT_EQ(diffs.text(row, "celltype"), levels[a]);
      EXPECT_EQ(diffs.text(row, "_celltype"), levels[b]);
      Terms l = mean_of(a);
      for (auto [name, c] : mean_of(b)) l.emplace_back(name, -c);
      expect_posterior_row(diffs, row, d, l, 1, 0.1, true);
    }
  // No tests: the tables hold no z values or p-values.
  EXPECT_EQ(std::count(est.columns.begin(), est.columns.end(), "Probz"), 0);
}

// With graphs on, the means plot draws the posterior means over their
// equal-tail intervals, and the diffogram each difference over its own.
TEST_F(PostfitPosteriorTest, PlotsDrawThePosteriorMeansAndDifferencesOverTheirIntervals) {
  const TolmaRun r = run("celltype", "celltype karno", "lsmeans celltype / diff plots=(diffogram meanplot(cl));", "",
                         "--graphs " + folder_.file("graphs"));
  ASSERT_EQ(r.status, 0) << r.log;
  const Table means = r.table("LSMeans"), diffs = r.table("Diffs");
  const Table plot = r.table("LSMeanPlot"), diffogram = r.table("DiffPlot");
  ASSERT_EQ(plot.rows.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plot.number(i, "Estimate"), means.number(i, "Mean"));
    EXPECT_EQ(plot.number(i, "Lower"), means.number(i, "CredibleLower"));
    EXPECT_EQ(plot.number(i, "Upper"), means.number(i, "CredibleUpper"));
  }
  ASSERT_EQ(diffogram.rows.size(), 4u + 2 * diffs.rows.size());
  for (size_t k = 0; k < diffs.rows.size(); ++k) {
    const double lower = diffs.number(k, "CredibleLower"), upper = diffs.number(k, "CredibleUpper");
    const size_t first = 4 + 2 * k;
    expect_close(diffogram.number(first + 1, "X") - diffogram.number(first, "X"), (upper - lower) / 2,
                 "difference " + std::to_string(k));
    EXPECT_EQ(diffogram.text(first, "Kind"), lower > 0 || upper < 0 ? "Significant" : "Not significant");
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.file("graphs/Graphics.DiffPlot.svg")));
}

// SLICE under BAYES tests nothing: each slice's simple differences are its
// posterior, with or without DIFF, and a note says so.
TEST_F(PostfitPosteriorTest, SlicesGiveThePosteriorOfTheirSimpleDifferences) {
  const TolmaRun r = run("celltype trt", "celltype|trt karno", "slice celltype*trt / sliceby=trt;", "");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.log.find("SLICE under BAYES: the slices are not tested"), std::string::npos) << r.log;
  EXPECT_FALSE(r.has_table("SliceTests"));
  const Draws d = draws();
  const std::vector<std::string> levels = {"adeno", "large", "smallcell", "squamous"};
  // At trt 1 a level's mean adds its interaction coefficient; at trt 2 (the
  // reference) only its own.
  for (const auto& [file, trt] : {std::pair{"SliceDiffs", 1}, std::pair{"SliceDiffs_2", 2}}) {
    SCOPED_TRACE(file);
    const Table t = r.table(file);
    ASSERT_EQ(t.rows.size(), 6u);
    const auto level_terms = [&, trt = trt](size_t i, double sign) {
      Terms l;
      if (levels[i] == "squamous") return l;
      l.emplace_back("celltype" + levels[i], sign);
      if (trt == 1) l.emplace_back("celltype" + levels[i] + "trt1", sign);
      return l;
    };
    size_t row = 0;
    for (size_t a = 0; a < 4; ++a)
      for (size_t b = a + 1; b < 4; ++b, ++row) {
        Terms l = level_terms(a, 1);
        for (const auto& term : level_terms(b, -1)) l.push_back(term);
        expect_posterior_row(t, row, d, l, 1, 0.05, false);
      }
  }
}

// The options that test, adjust or simulate have nothing to act on over
// posterior draws: each is noted as ignored under BAYES, and the step ends
// without a warning.
TEST_F(PostfitPosteriorTest, OptionsWithoutMeaningOverTheDrawsAreNotedAsIgnored) {
  const TolmaRun r = run("celltype", "celltype karno",
                         "estimate 'a' celltype 1 -1 0 / joint lower testvalue=1 adjust=bon seed=3 ilink; "
                         "lsmestimate celltype 'b' 1 -1 / upper; "
                         "lsmeans celltype / diff pdiff adjust=tukey; slice celltype / adjust=sidak;",
                         "");
  ASSERT_EQ(r.status, 0) << r.log;
  const char* notes[] = {
      "ESTIMATE: JOINT is ignored: under BAYES the rows are summarised over the posterior draws, without tests or "
      "p-values.",
      "ESTIMATE: LOWER is ignored: under BAYES",
      "ESTIMATE: TESTVALUE= is ignored: under BAYES",
      "ESTIMATE: ADJUST= is ignored: under BAYES",
      "ESTIMATE: SEED= is ignored: under BAYES no adjustment is simulated.",
      "ESTIMATE: ILINK is ignored: the linear predictor of a Cox model has no inverse link",
      "LSMESTIMATE: UPPER is ignored: under BAYES",
      "LSMEANS: ADJUST= is ignored: under BAYES",
      "LSMEANS: PDIFF is ignored: under BAYES the differences are summarised over the posterior draws, without "
      "p-values.",
      "SLICE: ADJUST= is ignored: under BAYES",
  };
  for (const char* note : notes) EXPECT_NE(r.log.find(std::string("NOTE: ") + note), std::string::npos) << note;
  EXPECT_FALSE(r.has_table("JointTest"));
  EXPECT_TRUE(r.has_table("Diffs"));
  // Nothing the maximum-likelihood road notes stands here: the intervals
  // are always shown, so ALPHA= without CL acts.
  const TolmaRun alpha = run("celltype", "celltype karno", "estimate 'a' celltype 1 -1 0 / alpha=0.2;", "");
  ASSERT_EQ(alpha.status, 0) << alpha.log;
  EXPECT_EQ(alpha.log.find("is ignored"), std::string::npos) << alpha.log;
  EXPECT_EQ(alpha.table("Estimates").number(0, "Alpha"), 0.2);
}

// Under less-than-full-rank coding a row that is not estimable is refused
// as after a maximum-likelihood fit; the random-walk engine samples the
// estimated coefficients only, and the estimable rows are the posterior of
// those. The least-squares means are estimable (their level is fixed as a
// linear model's intercept fixes it): squamous, the aliased level, adds 0.
TEST_F(PostfitPosteriorTest, RowsThatAreNotEstimableAreRefusedUnderGlmCoding) {
  const TolmaRun r = run("celltype / param=glm", "celltype karno",
                         "estimate 'adeno alone' celltype 1 0 0 0, 'adeno vs large' celltype 1 -1 0 0; "
                         "lsmeans celltype / diff;",
                         "sampling=rwm");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("WARNING: ESTIMATE: adeno alone is not estimable and is not computed."), std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("LSMEANS: adeno is not estimable"), std::string::npos) << r.log;
  const Draws d = draws();
  EXPECT_EQ(std::count(d.post.columns.begin(), d.post.columns.end(), "celltypesquamous"), 0);
  const Table est = r.table("Estimates");
  EXPECT_EQ(est.text(0, "Mean"), ".");
  expect_posterior_row(est, 1, d, {{"celltypeadeno", 1}, {"celltypelarge", -1}}, 1, 0.05, false);
  expect_posterior_row(r.table("LSMeans"), 0, d, {{"celltypeadeno", 1}, {"karno", mean_karno()}}, 1, 0.05, false);
  expect_posterior_row(r.table("LSMeans"), 3, d, {{"karno", mean_karno()}}, 1, 0.05, false);
  // adeno - squamous: squamous has no column to sample.
  expect_posterior_row(r.table("Diffs"), 2, d, {{"celltypeadeno", 1}}, 1, 0.05, false);
}

// STORE keeps each group's kept draws with DIC and pD in place of the
// estimates and their covariance; CODE scores at the posterior means.
TEST_F(PostfitPosteriorTest, StoreKeepsTheDrawsAndCodeScoresAtThePosteriorMeans) {
  const TolmaRun r = run("celltype trt", "celltype trt karno", "store bfit; code file='score.txt';", "");
  ASSERT_EQ(r.status, 0) << r.log;
  const Draws d = draws();
  rt::FitStoreContents store;
  ASSERT_EQ(rt::read_fit_store(folder_.file("bfit.tolmafit"), &store), "");
  ASSERT_EQ(store.groups.size(), 1u);
  const rt::StoredGroup& g = store.groups[0];
  EXPECT_TRUE(g.bayesian);
  EXPECT_TRUE(g.estimates.empty());
  EXPECT_TRUE(g.covariance.empty());
  const std::vector<std::string> names = {"celltypeadeno", "celltypelarge", "celltypesmallcell", "trt1", "karno"};
  ASSERT_EQ(g.parameters, names);
  ASSERT_EQ(g.draws.size(), d.count());
  for (size_t k = 0; k < d.count(); ++k)
    for (size_t j = 0; j < names.size(); ++j) EXPECT_EQ(g.draws[k][j], d.of(k, names[j])) << k << " " << names[j];
  const Table fit = r.table("BayesFitStatistics");
  std::vector<std::pair<std::string, double>> criteria = {{"dic", fit.number(0, "Value")},
                                                          {"pd", fit.number(1, "Value")}};
  for (const auto& [name, value] : criteria) {
    const auto it = std::find_if(g.statistics.begin(), g.statistics.end(),
                                 [&, name = name](const auto& s) { return s.first == name; });
    ASSERT_NE(it, g.statistics.end()) << name;
    expect_close(it->second, value, name);
  }

  std::vector<double> means;
  for (const std::string& name : names) {
    double sum = 0;
    for (size_t k = 0; k < d.count(); ++k) sum += d.of(k, name);
    means.push_back(sum / static_cast<double>(d.count()));
  }
  const Table data = read_table(test_data("veteran.csv"));
  const std::vector<double> xbeta = scored_xbeta(folder_, "score.txt", data);
  ASSERT_EQ(xbeta.size(), data.rows.size());
  for (size_t i = 0; i < data.rows.size(); ++i) {
    const std::string& cell = data.text(i, "celltype");
    const double x[] = {cell == "adeno" ? 1.0 : 0.0, cell == "large" ? 1.0 : 0.0, cell == "smallcell" ? 1.0 : 0.0,
                        data.number(i, "trt") == 1 ? 1.0 : 0.0, data.number(i, "karno")};
    expect_close(xbeta[i], std::inner_product(x, x + 5, means.begin(), 0.0), "patient " + std::to_string(i + 1));
  }
  EXPECT_NE(folder_.read("score.txt").find("at the posterior means"), std::string::npos);
}

// Under RANDOM the sample holds the fixed effects' coefficients before the
// frailties and their variance: the rows are the posterior of those.
TEST_F(PostfitPosteriorTest, TheFrailtyModelsRowsAreThePosteriorOfItsFixedEffects) {
  std::filesystem::copy_file(test_data("kidney.csv"), folder_.file("kidney.csv"));
  const TolmaRun r = run_tolma_program(
      folder_, "proc tolma data=kidney; class id sex; model time*status(0) = age sex; random id; "
               "estimate 'age 10' age 10 / exp; lsmeans sex / diff; bayes seed=3 nbi=50 nmc=100 outpost=post; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Draws d = draws();
  expect_posterior_row(r.table("Estimates"), 0, d, {{"age", 10}}, 1, 0.05, true);
  expect_posterior_row(r.table("Diffs"), 0, d, {{"sex1", 1}}, 1, 0.05, false);
}

// Each BY group's statements read that group's own draws.
TEST_F(PostfitPosteriorTest, EachByGroupSummarisesItsOwnDraws) {
  std::filesystem::remove_all(folder_.file("tables"));
  const TolmaRun r = run_tolma_program(
      folder_, "proc tolma data=veteran; class celltype; model time*status(0) = celltype karno; by trt; "
               "estimate 'adeno vs large' celltype 1 -1 0; bayes seed=11 nbi=50 nmc=200 outpost=post; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table post = read_table(folder_.file("POST.csv"));
  for (const auto& [file, trt] : {std::pair{"Estimates", "1"}, std::pair{"Estimates_2", "2"}}) {
    SCOPED_TRACE(file);
    Draws group;
    group.post.columns = post.columns;
    for (const auto& row : post.rows)
      if (row[static_cast<size_t>(post.column("trt"))] == trt) group.post.rows.push_back(row);
    ASSERT_EQ(group.count(), 200u);
    expect_posterior_row(r.table(file), 0, group, {{"celltypeadeno", 1}, {"celltypelarge", -1}}, 1, 0.05, false);
  }
}

}  // namespace
