// The Bayesian Cox analysis through whole steps of tolma on the lung data
// (228 patients, tied death times) and the gbsg data (686 patients, R
// survival's German breast cancer study), its posterior sample read from
// OUTPOST=, against targets computed here from the definitions,
// independently of the module:
//   - the partial likelihood of the complete cases, BRESLOW
//       log L(b) = sum_deaths [x'b - log sum_{R(t)} exp(x'b)]
//     or EFRON, with the d deaths D(t) at t,
//       log L(b) = sum_t [sum_D x'b - sum_{k<d} log(S_R - k/d S_D)];
//   - the posterior L(b) pi(b), pi flat or N(0, VAR= I), integrated by the
//     trapezoid rule on a grid of +-8 standard errors around its mode (fine
//     enough that the grid error is far below the Monte Carlo error): its
//     mean and standard deviation.
// The draws' means and standard deviations must lie within four Monte Carlo
// standard errors of the targets; the standard errors come from batch means
// of the chain (40 batches), so that autocorrelation is allowed for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "support/sanitizer_build.h"
#include "support/tolma_program.h"

namespace {

struct Subject {
  double time;
  bool death;
  std::vector<double> x;
};

// A data set of the tests: its file, time and status variables and the
// status value of an event.
struct SurvivalData {
  const char* name;
  const char* time;
  const char* status;
  double event;
  double censored;
};
constexpr SurvivalData kLung{"lung", "time", "status", 2, 1};
constexpr SurvivalData kGbsg{"gbsg", "rfstime", "status", 1, 0};

std::vector<Subject> complete_subjects(const SurvivalData& d, const std::vector<std::string>& covariates) {
  const Table data = read_table(test_data(std::string(d.name) + ".csv"));
  std::vector<Subject> out;
  for (size_t i = 0; i < data.rows.size(); ++i) {
    Subject s{data.number(i, d.time), data.number(i, d.status) == d.event, {}};
    bool complete = true;
    for (const std::string& v : covariates) {
      if (data.text(i, v).empty()) complete = false;
      else s.x.push_back(data.number(i, v));
    }
    if (complete) out.push_back(s);
  }
  std::sort(out.begin(), out.end(), [](const Subject& a, const Subject& b) { return a.time > b.time; });
  return out;
}

// The log partial likelihood at b; subjects sorted by descending time.
double log_partial_likelihood(const std::vector<Subject>& subjects, const std::vector<double>& b, bool efron) {
  double risk = 0, loglik = 0;
  size_t i = 0;
  while (i < subjects.size()) {
    const double t = subjects[i].time;
    double deaths_risk = 0, deaths_eta = 0;
    int d = 0;
    size_t k = i;
    for (; k < subjects.size() && subjects[k].time == t; ++k) {
      double eta = 0;
      for (size_t j = 0; j < b.size(); ++j) eta += subjects[k].x[j] * b[j];
      risk += std::exp(eta);
      if (subjects[k].death) {
        ++d;
        deaths_risk += std::exp(eta);
        deaths_eta += eta;
      }
    }
    loglik += deaths_eta;
    for (int r = 0; r < d; ++r) loglik -= std::log(risk - (efron ? static_cast<double>(r) / d * deaths_risk : 0));
    i = k;
  }
  return loglik;
}

struct Moments {
  std::vector<double> mean, sd;
};

// The posterior's mean and standard deviation by the trapezoid rule over a
// grid of +-8 `scale` around `centre`, in one or two dimensions.
Moments posterior_by_quadrature(const std::vector<Subject>& subjects, bool efron, double variance,
                                const std::vector<double>& centre, const std::vector<double>& scale) {
  const size_t p = centre.size();
  const int points = p == 1 ? 801 : 121;
  std::vector<std::vector<double>> grid(p);
  for (size_t j = 0; j < p; ++j)
    for (int g = 0; g < points; ++g) grid[j].push_back(centre[j] + scale[j] * (-8.0 + 16.0 * g / (points - 1)));
  std::vector<double> logs;
  std::vector<std::vector<double>> at;
  const int second = p == 1 ? 1 : points;
  for (int g = 0; g < points; ++g)
    for (int h = 0; h < second; ++h) {
      std::vector<double> b{grid[0][g]};
      if (p == 2) b.push_back(grid[1][h]);
      double penalty = 0;
      if (variance > 0)
        for (double v : b) penalty += 0.5 * v * v / variance;
      logs.push_back(log_partial_likelihood(subjects, b, efron) - penalty);
      at.push_back(b);
    }
  const double top = *std::max_element(logs.begin(), logs.end());
  std::vector<double> s1(p, 0), s2(p, 0);
  double total = 0;
  for (size_t k = 0; k < logs.size(); ++k) {
    // Trapezoid weights: half at the grid's edges.
    const int g = static_cast<int>(k) / second, h = static_cast<int>(k) % second;
    double w = (g == 0 || g == points - 1) ? 0.5 : 1.0;
    if (p == 2) w *= (h == 0 || h == points - 1) ? 0.5 : 1.0;
    w *= std::exp(logs[k] - top);
    total += w;
    for (size_t j = 0; j < p; ++j) {
      s1[j] += w * at[k][j];
      s2[j] += w * at[k][j] * at[k][j];
    }
  }
  Moments m;
  for (size_t j = 0; j < p; ++j) {
    m.mean.push_back(s1[j] / total);
    m.sd.push_back(std::sqrt(s2[j] / total - m.mean[j] * m.mean[j]));
  }
  return m;
}

// Batch-means Monte Carlo standard error of the mean of f over the chain.
double batch_means_error(const std::vector<double>& values) {
  const size_t batches = 40, size = values.size() / batches;
  std::vector<double> means;
  for (size_t b = 0; b < batches; ++b)
    means.push_back(std::accumulate(values.begin() + b * size, values.begin() + (b + 1) * size, 0.0) / size);
  const double grand = std::accumulate(means.begin(), means.end(), 0.0) / batches;
  double ss = 0;
  for (double m : means) ss += (m - grand) * (m - grand);
  return std::sqrt(ss / (batches - 1) / batches);
}

std::vector<double> column(const Table& t, const std::string& name) {
  std::vector<double> v;
  for (size_t i = 0; i < t.rows.size(); ++i) v.push_back(t.number(i, name));
  return v;
}

struct PosteriorCase {
  const char* name;
  SurvivalData data;
  const char* ties;
  std::vector<std::string> covariates;
  double variance;        // NORMAL(VAR=), 0 for the flat prior
  const char* sampling;   // ARMS or RWM
  int draws;
};

class BayesPosteriorTest : public ::testing::TestWithParam<PosteriorCase> {};

TEST_P(BayesPosteriorTest, DrawsMatchThePosteriorByQuadrature) {
  const PosteriorCase& c = GetParam();
  const int draws = kSanitizerBuild ? c.draws / 4 : c.draws;
  std::string effects;
  for (const std::string& v : c.covariates) effects += " " + v;
  ScratchFolder folder;
  const std::string file = std::string(c.data.name) + ".csv";
  folder.write(file, read_text_file(test_data(file)));
  const std::string prior = c.variance > 0 ? " coeffprior=normal(var=" + std::to_string(c.variance) + ")" : "";
  char response[64];
  std::snprintf(response, sizeof response, "%s*%s(%g)", c.data.time, c.data.status, c.data.censored);
  const TolmaRun run = run_tolma_program(
      folder, "proc tolma data=" + std::string(c.data.name) + " noprint; model " + response + " =" + effects +
                  " / ties=" + c.ties +
                  "; bayes seed=27 nbi=500 nmc=" + std::to_string(draws) + " sampling=" + c.sampling + prior +
                  " outpost=post; run;");
  ASSERT_EQ(run.status, 0) << run.log;
  const Table post = read_table(folder.file("POST.csv"));
  ASSERT_EQ(post.rows.size(), static_cast<size_t>(draws));
  const std::vector<Subject> subjects = complete_subjects(c.data, c.covariates);
  const bool efron = std::string(c.ties) == "efron";
  // The grid is centred on the draws; its width of 8 posterior standard
  // deviations either side holds all but a negligible mass.
  std::vector<double> centre, scale;
  for (const std::string& v : c.covariates) {
    const std::vector<double> x = column(post, v);
    const double m = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
    double ss = 0;
    for (double d : x) ss += (d - m) * (d - m);
    centre.push_back(m);
    scale.push_back(std::sqrt(ss / x.size()));
  }
  const Moments target = posterior_by_quadrature(subjects, efron, c.variance, centre, scale);
  for (size_t j = 0; j < c.covariates.size(); ++j) {
    SCOPED_TRACE(c.covariates[j]);
    const std::vector<double> x = column(post, c.covariates[j]);
    std::vector<double> deviations;
    for (double d : x) deviations.push_back((d - target.mean[j]) * (d - target.mean[j]));
    const double mean = centre[j];
    const double variance = std::accumulate(deviations.begin(), deviations.end(), 0.0) / x.size();
    const double mean_error = batch_means_error(x);
    // The standard deviation's error by the delta method on the variance.
    const double sd_error = batch_means_error(deviations) / (2 * std::sqrt(variance));
    EXPECT_NEAR(mean, target.mean[j], 4 * mean_error) << "target sd " << target.sd[j];
    EXPECT_NEAR(std::sqrt(variance), target.sd[j], 4 * sd_error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lung, BayesPosteriorTest,
    ::testing::Values(PosteriorCase{"GibbsBreslowSex", kLung, "breslow", {"sex"}, 0, "arms", 4000},
                      PosteriorCase{"GibbsEfronAgeSex", kLung, "efron", {"age", "sex"}, 0, "arms", 4000},
                      PosteriorCase{"GibbsNormalPrior", kLung, "efron", {"sex"}, 0.01, "arms", 4000},
                      PosteriorCase{"RwmEfronAgeSex", kLung, "efron", {"age", "sex"}, 0, "rwm", 8000},
                      PosteriorCase{"RwmNormalPrior", kLung, "efron", {"sex"}, 0.01, "rwm", 8000}),
    [](const auto& info) { return std::string(info.param.name); });

// gbsg: hormonal therapy and the number of positive nodes, BRESLOW and
// EFRON, flat and NORMAL(VAR=) priors, both samplers.
INSTANTIATE_TEST_SUITE_P(
    Gbsg, BayesPosteriorTest,
    ::testing::Values(PosteriorCase{"GibbsBreslowHormonNodes", kGbsg, "breslow", {"hormon", "nodes"}, 0, "arms", 4000},
                      PosteriorCase{"GibbsEfronNormalPrior", kGbsg, "efron", {"hormon"}, 0.05, "arms", 4000},
                      PosteriorCase{"RwmEfronHormonNodes", kGbsg, "efron", {"hormon", "nodes"}, 0, "rwm", 8000},
                      PosteriorCase{"RwmBreslowNormalPrior", kGbsg, "breslow", {"hormon"}, 0.05, "rwm", 8000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// DIC and pD from their definitions: with m the mean log likelihood over
// the kept draws (the LogLike column of OUTPOST=) and l the log partial
// likelihood at the draws' mean, computed here,
//   DIC = -4 m + 2 l,  pD = -2 m + 2 l.
TEST(BayesFitStatisticsTest, DicAndPdFollowTheirDefinition) {
  ScratchFolder folder;
  folder.write("lung.csv", read_text_file(test_data("lung.csv")));
  for (const char* sampling : {"arms", "rwm"}) {
    SCOPED_TRACE(sampling);
    const TolmaRun run = run_tolma_program(
        folder, std::string("proc tolma data=lung; model time*status(1) = age sex / ties=efron; bayes seed=5 nbi=50 "
                            "nmc=200 diagnostics=none sampling=") +
                    sampling + " outpost=post; run;");
    ASSERT_EQ(run.status, 0) << run.log;
    const Table post = read_table(folder.file("POST.csv"));
    const std::vector<double> loglik = column(post, "LogLike"), age = column(post, "age"), sex = column(post, "sex");
    const double m = std::accumulate(loglik.begin(), loglik.end(), 0.0) / loglik.size();
    const std::vector<double> mean{std::accumulate(age.begin(), age.end(), 0.0) / age.size(),
                                   std::accumulate(sex.begin(), sex.end(), 0.0) / sex.size()};
    const double l = log_partial_likelihood(complete_subjects(kLung, {"age", "sex"}), mean, true);
    const Table fit = run.table("BayesFitStatistics");
    EXPECT_NEAR(fit.number(0, "Value"), -4 * m + 2 * l, 1e-8 * std::fabs(m));
    EXPECT_NEAR(fit.number(1, "Value"), -2 * m + 2 * l, 1e-8 * std::fabs(m));
  }
}

}  // namespace
