// The Bayesian frailty analysis (BAYES with RANDOM) through whole steps of
// tolma on R survival's kidney data: with a flat coefficient prior the
// posterior means lie within a posterior standard deviation of the
// penalised maximum-likelihood fit that the step reports (Mle), for both
// frailty distributions; on a reduced model (sex alone, lognormal
// frailties, the improper 1/theta prior) they agree within Monte Carlo
// error with a sampler written here from the model's definition; every
// TIES= method and dispersion prior runs; OUTPOST= holds every kept draw,
// OUTEST= the frailty fit's estimates, and NOPRINT prints nothing but
// writes both; a seed repeats the chain; with model variables of the
// programming statements (one of them reading the time) each draw's
// LogLike is the one computed here from the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

struct Moments {
  double mean;
  double sd;
  double mcse;  // of the mean, by 50 batch means
};

Moments moments(const std::vector<double>& v) {
  const size_t n = v.size(), batches = 50, per = n / batches;
  double sum = 0;
  for (double x : v) sum += x;
  const double mean = sum / n;
  double squares = 0, batch_squares = 0;
  for (double x : v) squares += (x - mean) * (x - mean);
  for (size_t b = 0; b < batches; ++b) {
    double s = 0;
    for (size_t i = b * per; i < (b + 1) * per; ++i) s += v[i];
    batch_squares += (s / per - mean) * (s / per - mean);
  }
  return {mean, std::sqrt(squares / (n - 1)), std::sqrt(batch_squares / (batches - 1) / batches)};
}

std::vector<double> column(const Table& t, const std::string& name) {
  std::vector<double> v;
  for (size_t i = 0; i < t.rows.size(); ++i) v.push_back(t.number(i, name));
  return v;
}

class FrailtyProgramTest : public ::testing::Test {
 protected:
  FrailtyProgramTest() { folder_.write("kidney.csv", read_text_file(test_data("kidney.csv"))); }
  TolmaRun run(const std::string& program) { return run_tolma_program(folder_, program); }
  // A step on kidney with the given MODEL effects and options.
  TolmaRun frailty(const std::string& effects, const std::string& model_options, const std::string& random_options,
                   const std::string& bayes_options, const std::string& proc = "") {
    return run("proc tolma data=kidney" + proc + "; class id; model time*status(0) = " + effects + model_options +
               "; random id / " + random_options + "; bayes " + bayes_options + "; run;");
  }
  Table outpost() const { return read_table(folder_.file("POST.csv")); }
  ScratchFolder folder_;
};

TEST_F(FrailtyProgramTest, PosteriorMeansLieNearThePenalisedFit) {
  for (const char* dist : {"lognormal", "gamma"}) {
    SCOPED_TRACE(dist);
    const TolmaRun r = frailty("age sex", "", std::string("dist=") + dist, "seed=11 nbi=2000 nmc=6000 outpost=post");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table mle = r.table("Mle");
    const Table post = outpost();
    ASSERT_EQ(post.rows.size(), 6000u);
    for (const char* parameter : {"age", "sex", "Theta"}) {
      SCOPED_TRACE(parameter);
      const Moments m = moments(column(post, parameter));
      const double estimate = mle.number(mle.row_of(parameter), "Estimate");
      EXPECT_LT(std::fabs(m.mean - estimate), m.sd);
    }
    // Theta's standard error is the lognormal variance's alone.
    const std::string se = mle.text(mle.row_of("Theta"), "StdErr");
    EXPECT_EQ(se == ".", std::string(dist) == "gamma");
    EXPECT_EQ(mle.text(mle.row_of("Theta"), "LowerCL"), ".");
  }
}

// sex alone, lognormal frailties, a flat prior on beta and 1/theta on
// theta: the posterior that the sampler below draws from its definition.
class ReducedModelSampler {
 public:
  explicit ReducedModelSampler(const Table& data) {
    std::map<std::string, int> clusters;
    for (size_t i = 0; i < data.rows.size(); ++i) {
      const std::string id = data.text(i, "id");
      if (!clusters.count(id)) clusters.emplace(id, static_cast<int>(clusters.size()));
    }
    for (size_t i = 0; i < data.rows.size(); ++i) {
      records_.push_back({data.number(i, "time"), data.number(i, "status") == 1, data.number(i, "sex"),
                          clusters.at(data.text(i, "id"))});
      EXPECT_TRUE(records_.back().sex == 1 || records_.back().sex == 2);
    }
    // Descending time: each record's risk set is the records up to its time.
    std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.time > b.time; });
    q_ = static_cast<int>(clusters.size());
  }

  // BRESLOW's log partial likelihood, ties sharing their risk set; a
  // record's risk is exp(beta sex) exp(w) from the factors of its sex (1
  // or 2) and of its cluster.
  double loglik(double beta, const std::vector<double>& w) const {
    std::vector<double> factor(w.size());
    for (size_t j = 0; j < w.size(); ++j) factor[j] = std::exp(w[j]);
    const double by_sex[2] = {std::exp(beta), std::exp(2 * beta)};
    double value = 0, risk = 0;
    for (size_t i = 0; i < records_.size();) {
      size_t end = i;
      double events = 0, eta_sum = 0;
      for (; end < records_.size() && records_[end].time == records_[i].time; ++end) {
        const Record& r = records_[end];
        const double eta = beta * r.sex + w[static_cast<size_t>(r.cluster)];
        risk += by_sex[r.sex == 1 ? 0 : 1] * factor[static_cast<size_t>(r.cluster)];
        if (r.event) {
          events += 1;
          eta_sum += eta;
        }
      }
      if (events > 0) value += eta_sum - events * std::log(risk);
      i = end;
    }
    return value;
  }

  // Single-site random-walk Metropolis for beta and each frailty, theta
  // from its inverse-gamma conditional IG(q / 2, sum w^2 / 2).
  void run(int burn_in, int draws, std::vector<double>* betas, std::vector<double>* thetas) const {
    std::mt19937_64 engine(20240611);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double beta = 0, theta = 1;
    std::vector<double> w(static_cast<size_t>(q_), 0.0);
    auto log_post = [&](double b, const std::vector<double>& x, double t) {
      double s = 0;
      for (double v : x) s += v * v;
      return loglik(b, x) - 0.5 * s / t;
    };
    double current = log_post(beta, w, theta);
    for (int it = 0; it < burn_in + draws; ++it) {
      const double b = beta + 0.35 * normal(engine);
      const double proposed = log_post(b, w, theta);
      if (std::log(uniform(engine)) < proposed - current) {
        beta = b;
        current = proposed;
      }
      for (int j = 0; j < q_; ++j) {
        const double old = w[static_cast<size_t>(j)];
        w[static_cast<size_t>(j)] = old + 0.9 * normal(engine);
        const double p = log_post(beta, w, theta);
        if (std::log(uniform(engine)) < p - current)
          current = p;
        else
          w[static_cast<size_t>(j)] = old;
      }
      double s = 0;
      for (double v : w) s += v * v;
      std::gamma_distribution<double> gamma(0.5 * q_, 1.0);
      theta = 0.5 * s / gamma(engine);
      current = log_post(beta, w, theta);
      if (it >= burn_in) {
        betas->push_back(beta);
        thetas->push_back(theta);
      }
    }
  }

 private:
  struct Record {
    double time;
    bool event;
    double sex;
    int cluster;
  };
  std::vector<Record> records_;
  int q_ = 0;
};

TEST_F(FrailtyProgramTest, AReducedModelAgreesWithAnIndependentSampler) {
  const TolmaRun r = frailty("sex", "", "dist=lognormal", "seed=7 nbi=2000 nmc=12000 outpost=post diagnostics=none");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table post = outpost();
  std::vector<double> betas, thetas;
  ReducedModelSampler(read_table(test_data("kidney.csv"))).run(2000, 12000, &betas, &thetas);
  const std::pair<std::vector<double>, std::vector<double>> pairs[] = {{column(post, "sex"), betas},
                                                                        {column(post, "Theta"), thetas}};
  for (const auto& [ours, theirs] : pairs) {
    const Moments a = moments(ours), b = moments(theirs);
    EXPECT_LT(std::fabs(a.mean - b.mean), 4 * std::hypot(a.mcse, b.mcse)) << a.mean << " " << b.mean;
    EXPECT_NEAR(a.sd, b.sd, 0.15 * b.sd);
  }
}

// Every TIES= method, with the dispersion priors that choose each form of
// theta's update (its conditional draw, or its log conditional density);
// the sample's columns and the prior's table.
TEST_F(FrailtyProgramTest, EveryTiesMethodAndDispersionPriorRuns) {
  struct Case {
    const char* ties;
    const char* random_options;
    const char* prior;
    const char* form;
  };
  const Case cases[] = {
      {"breslow", "dist=lognormal", "", "1/Theta"},
      {"efron", "dist=lognormal", " dispersionprior=igamma(shape=3 scale=2)", "IGAMMA"},
      {"discrete", "dist=gamma", "", "1/Theta"},
      {"exact", "dist=lognormal", " dispersionprior=gamma(shape=2 iscale=1)", "GAMMA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ties);
    const TolmaRun r = frailty("age sex", std::string(" / ties=") + c.ties, c.random_options,
                               std::string("seed=3 nbi=50 nmc=200 thin=2 outpost=post") + c.prior);
    ASSERT_EQ(r.status, 0) << r.log;
    const Table post = outpost();
    ASSERT_EQ(post.rows.size(), 100u);
    ASSERT_EQ(post.columns.size(), 1u + 2 + 38 + 1 + 2);
    EXPECT_EQ(post.columns[0], "Iteration");
    EXPECT_EQ(post.columns[3], "id1");
    EXPECT_EQ(post.columns[41], "Theta");
    EXPECT_EQ(post.columns[42], "LogLike");
    EXPECT_EQ(post.number(0, "Iteration"), 51);
    EXPECT_EQ(post.number(1, "Iteration"), 53);
    for (size_t i = 0; i < post.rows.size(); ++i) EXPECT_GT(post.number(i, "Theta"), 0);
    const Table prior = r.table("DispersionPrior");
    EXPECT_EQ(prior.text(0, "Prior"), c.form);
    const Table fit = r.table("BayesFitStatistics");
    EXPECT_EQ(fit.rows.size(), 2u);
  }
}

// The posterior tables of the coefficients, Theta and the frailties that
// SOLUTION names, from the host's statistics of the stored draws: each
// mean and standard deviation, and PostCov (divisor the draws), are those
// of the OUTPOST= columns; the hazard ratio of sex is exp(beta) over the
// draws.
TEST_F(FrailtyProgramTest, PosteriorTablesSummariseTheReportedParameters) {
  for (const bool solution : {false, true}) {
    SCOPED_TRACE(solution);
    const TolmaRun r =
        run("proc tolma data=kidney; class id; model time*status(0) = age sex; random id" +
            std::string(solution ? " / solution(1 3)" : "") +
            "; bayes seed=4 nbi=100 nmc=400 outpost=post statistics=(summary cov) diagnostics=none; hazardratio sex; run;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table post = outpost();
    const std::vector<std::string> reported = solution ? std::vector<std::string>{"age", "sex", "id1", "id3", "Theta"}
                                                       : std::vector<std::string>{"age", "sex", "Theta"};
    const Table summaries = r.table("PostSummaries");
    const Table cov = r.table("PostCov");
    ASSERT_EQ(summaries.rows.size(), reported.size());
    ASSERT_EQ(cov.rows.size(), reported.size());
    std::vector<std::vector<double>> draws;
    for (size_t k = 0; k < reported.size(); ++k) {
      EXPECT_EQ(summaries.text(k, "Parameter"), reported[k]);
      draws.push_back(column(post, reported[k]));
      const Moments m = moments(draws.back());
      EXPECT_NEAR(summaries.number(k, "Mean"), m.mean, 1e-12 * (1 + std::fabs(m.mean)));
      EXPECT_NEAR(summaries.number(k, "StdDev"), m.sd, 1e-10 * m.sd);
    }
    for (size_t i = 0; i < reported.size(); ++i) {
      const double mi = moments(draws[i]).mean;
      for (size_t j = 0; j < reported.size(); ++j) {
        const double mj = moments(draws[j]).mean;
        double sum = 0;
        for (size_t t = 0; t < draws[i].size(); ++t) sum += (draws[i][t] - mi) * (draws[j][t] - mj);
        EXPECT_NEAR(cov.number(i, reported[j]), sum / draws[i].size(), 1e-10 * (1 + std::fabs(sum)));
      }
    }
    std::vector<double> ratios;
    for (double b : column(post, "sex")) ratios.push_back(std::exp(b));
    EXPECT_NEAR(r.table("BayesHazardRatios").number(0, "Mean"), moments(ratios).mean, 1e-12);
  }
  // SOLUTION without a level list reports every frailty.
  const TolmaRun all = run("proc tolma data=kidney; class id; model time*status(0) = age sex; random id / solution; "
                           "bayes seed=4 nbi=10 nmc=40 diagnostics=none; run;");
  ASSERT_EQ(all.status, 0) << all.log;
  EXPECT_EQ(all.table("PostSumInt").rows.size(), 2u + 38 + 1);
}

TEST_F(FrailtyProgramTest, OutestHoldsTheFrailtyFitAndNoprintWritesOnlyTheDataSets) {
  const TolmaRun shown = frailty("age sex", "", "dist=lognormal", "seed=5 nbi=20 nmc=40 outpost=post diagnostics=none",
                                 " outest=est");
  ASSERT_EQ(shown.status, 0) << shown.log;
  const Table est = read_table(folder_.file("EST.csv"));
  const Table mle = shown.table("Mle");
  ASSERT_EQ(est.rows.size(), 1u);
  EXPECT_EQ(est.text(0, "_TYPE_"), "PARMS");
  for (const char* parameter : {"age", "sex"})
    EXPECT_NEAR(est.number(0, parameter), mle.number(mle.row_of(parameter), "Estimate"), 1e-12);
  const std::string first_draws = read_text_file(folder_.file("POST.csv"));
  std::filesystem::remove_all(folder_.file("tables"));

  const TolmaRun quiet = frailty("age sex", "", "dist=lognormal", "seed=5 nbi=20 nmc=40 outpost=post diagnostics=none",
                                 " outest=est noprint");
  ASSERT_EQ(quiet.status, 0) << quiet.log;
  EXPECT_FALSE(quiet.has_table("Mle"));
  EXPECT_FALSE(quiet.has_table("InitialValues"));
  EXPECT_EQ(quiet.listing.find("Initial Values"), std::string::npos);
  // The same seed gives the same draws.
  EXPECT_EQ(read_text_file(folder_.file("POST.csv")), first_draws);
  EXPECT_EQ(read_table(folder_.file("EST.csv")).rows.size(), 1u);
}

// A record of kidney with its covariates as the programming statements
// compute them: age2 = age / 10, and st = sex * (t > 100) at time t.
struct KidneyRecord {
  double time;
  bool event;
  double age2, sex;
  std::string cluster;  // the frailty's OUTPOST= column
};

std::vector<KidneyRecord> kidney_records() {
  const Table data = read_table(test_data("kidney.csv"));
  std::vector<KidneyRecord> records;
  for (size_t i = 0; i < data.rows.size(); ++i)
    records.push_back({data.number(i, "time"), data.number(i, "status") == 1, data.number(i, "age") / 10,
                       data.number(i, "sex"), "id" + data.text(i, "id")});
  return records;
}

// The log partial likelihood of draw `row` of the sample, from its
// definition: at each event time t, over the records still at risk, with
// the covariates' values at t and each record's frailty in its linear
// predictor; BRESLOW's or EFRON's terms for the d events tied at t,
//   sum_D eta - sum_{k<d} log(S - k/d S_D).
double partial_loglik(const std::vector<KidneyRecord>& records, const Table& post, size_t row, bool efron,
                      bool reads_time) {
  const double b_age2 = post.number(row, "age2"), b_sex = post.number(row, "sex");
  const double b_st = reads_time ? post.number(row, "st") : 0;
  auto eta = [&](const KidneyRecord& r, double t) {
    return b_age2 * r.age2 + b_sex * r.sex + b_st * r.sex * (t > 100 ? 1 : 0) + post.number(row, r.cluster);
  };
  std::vector<double> times;
  for (const KidneyRecord& r : records)
    if (r.event) times.push_back(r.time);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  double value = 0;
  for (double t : times) {
    double risk = 0, tied_risk = 0, d = 0;
    for (const KidneyRecord& r : records) {
      if (r.time < t) continue;
      const double e = eta(r, t);
      risk += std::exp(e);
      if (r.time == t && r.event) {
        value += e;
        tied_risk += std::exp(e);
        d += 1;
      }
    }
    for (int k = 0; k < d; ++k) value -= std::log(risk - (efron ? k / d * tied_risk : 0));
  }
  return value;
}

// The frailties' log density at the draw, without its constant: lognormal
// -(q log theta + sum w^2 / theta) / 2; gamma (e^w ~ Gamma(1/theta, theta),
// k = 1/theta) q (k log k - log Gamma(k)) + k (sum w - sum e^w).
double frailty_density(const Table& post, size_t row, bool gamma) {
  const double theta = post.number(row, "Theta");
  double squares = 0, sum = 0, exps = 0;
  const int q = 38;
  for (int j = 1; j <= q; ++j) {
    const double w = post.number(row, "id" + std::to_string(j));
    squares += w * w;
    sum += w;
    exps += std::exp(w);
  }
  if (!gamma) return -0.5 * (q * std::log(theta) + squares / theta);
  const double k = 1 / theta;
  return q * (k * std::log(k) - std::lgamma(k)) + k * (sum - exps);
}

// Model variables of the programming statements, one of them reading the
// time under EFRON (the records of each event time): every observation is
// used, and each kept draw's LogLike is the log partial likelihood at the
// draw plus the frailties' log density, computed here from the data.
TEST_F(FrailtyProgramTest, ProgramVariablesEnterTheSampledLikelihood) {
  struct Case {
    const char* ties;
    const char* dist;
    bool reads_time;
  };
  const Case cases[] = {{"breslow", "lognormal", false}, {"efron", "lognormal", true}, {"efron", "gamma", true}};
  const std::vector<KidneyRecord> records = kidney_records();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ties) + " " + c.dist);
    const std::string statements = c.reads_time ? "age2 = age / 10; st = sex * (time > 100);" : "age2 = age / 10;";
    const TolmaRun r = run(std::string("proc tolma data=kidney; class id; model time*status(0) = age2 sex") +
                           (c.reads_time ? " st" : "") + " / ties=" + c.ties + "; " + statements + " random id / dist=" +
                           c.dist + "; bayes seed=8 nbi=20 nmc=40 outpost=post diagnostics=none; run;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.table("NObs").number(0, "NObsUsed"), 76);
    const Table post = outpost();
    ASSERT_EQ(post.rows.size(), 40u);
    ASSERT_EQ(post.columns.size(), 1u + (c.reads_time ? 3 : 2) + 38 + 3);
    const bool efron = std::string(c.ties) == "efron", gamma = std::string(c.dist) == "gamma";
    for (size_t i = 0; i < post.rows.size(); ++i) {
      const double expected = partial_loglik(records, post, i, efron, c.reads_time) + frailty_density(post, i, gamma);
      EXPECT_NEAR(post.number(i, "LogLike"), expected, 1e-9 * std::fabs(expected)) << "draw " << i;
    }
  }
}

// A frailty is named after its level's column of the RANDOM design, a valid
// variable name however the level is written: a tab or a line break in the
// level becomes '_' (under VALIDVARNAME=ANY as well), a level too long for a
// name is cut, and a name that would repeat another is made unique; OUTPOST=
// and INITIAL= take them.
TEST_F(FrailtyProgramTest, EveryFrailtyHasAValidColumnName) {
  const Table kidney = read_table(test_data("kidney.csv"));
  const std::string long_level(40, 'x');
  std::string data = "id,time,status,age\n";
  for (size_t i = 0; i < kidney.rows.size(); ++i) {
    const std::string& id = kidney.text(i, "id");
    const std::string level = id == "1" ? "\"p\t1\"" : id == "2" ? "\"p\n2\"" : id == "3" ? "p_1"
                              : id == "4" ? long_level + "4" : "p" + id;
    data += level + "," + kidney.text(i, "time") + "," + kidney.text(i, "status") + "," + kidney.text(i, "age") + "\n";
  }
  folder_.write("levels.csv", data);
  folder_.write("starts.csv", "age,idp_2,Theta\n0.01,0.5,0.4\n");
  const std::string step =
      "proc tolma data=levels; class id; model time*status(0) = age; random id; "
      "bayes seed=3 nbi=5 nmc=10 diagnostics=none initial=starts outpost=post; run;";
  for (const std::string options : {"", "options validvarname=any;\n"}) {
    SCOPED_TRACE(options);
    const TolmaRun r = run(options + step);
    ASSERT_EQ(r.status, 0) << r.log;
    const Table post = outpost();
    // Iteration, age, the 38 frailties, Theta, LogLike and LogPost.
    ASSERT_EQ(post.columns.size(), 43u);
    std::set<std::string> names;
    for (const std::string& name : post.columns) {
      EXPECT_LE(name.size(), 32u) << name;
      EXPECT_EQ(name.find_first_of("\t\n"), std::string::npos) << name;
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(names.insert(upper).second) << name;
    }
    // The levels in order: "p\t1", "p\n2", ... "p_1" (whose name "idp_1"
    // is taken, so it becomes "idp_12") and the long one.
    EXPECT_EQ(post.columns[2], "idp_1");
    EXPECT_EQ(post.columns[3], "idp_2");
    EXPECT_EQ(post.columns[38], "idp_12");
    EXPECT_EQ(post.columns[39], "id" + long_level.substr(0, 30));
    EXPECT_EQ(r.table("InitialValues").number(0, "idp_2"), 0.5);
  }
}

}  // namespace
