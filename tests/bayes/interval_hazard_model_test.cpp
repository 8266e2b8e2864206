// The piecewise-exponential BAYES model through whole steps of tolma: the
// intervals the data give (their rule, events on a boundary, heavy ties),
// the maximum-likelihood estimates it starts from against the maximum of
// the piecewise likelihood computed here, the conjugate gamma posterior of
// the hazards, the hazard priors' densities and tables, and what intervals
// without events make of each prior.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/small_matrices.h"
#include "support/tolma_program.h"

namespace {

using PiecewiseModelTest = LungProgramTest;

// One observation of the data as the likelihood below reads it.
struct Subject {
  double entry, exit;
  bool event;
  std::vector<double> x;
};

std::vector<Subject> lung_subjects(const std::vector<std::string>& covariates) {
  const Table lung = read_table(test_data("lung.csv"));
  std::vector<Subject> subjects;
  for (size_t i = 0; i < lung.rows.size(); ++i) {
    Subject s{0, lung.number(i, "time"), lung.number(i, "status") == 2, {}};
    for (const std::string& c : covariates) s.x.push_back(lung.number(i, c));
    subjects.push_back(s);
  }
  return subjects;
}

// The time subject s spends in [lower, upper).
double time_at_risk(const Subject& s, double lower, double upper) {
  return std::max(0.0, std::min(s.exit, upper) - std::max(s.entry, lower));
}

// The interval an exit time falls in: start <= t < the next start.
size_t interval_of(const std::vector<double>& starts, double t) {
  size_t j = 0;
  while (j + 1 < starts.size() && t >= starts[j + 1]) ++j;
  return j;
}

// The maximum of the piecewise likelihood, computed from the subjects
// alone: Newton-Raphson on the profile log likelihood of the coefficients,
//   l(b) = sum_events b'x - sum_j d_j log E_j(b),
// then lambda_j = d_j / E_j(b). With a Zellner prior of precision g X'X on
// the coefficients the same with l(b) - g b'X'Xb / 2 is the posterior mode
// under uniform log hazards; under the hazards' improper prior 1 / lambda
// each d_j in the hazards' terms becomes d_j - 1 (`prior_events` = -1).
struct PiecewiseMaximum {
  std::vector<double> hazards, coefficients;
};

// X'X of the subjects' covariates, uncentred (p x p).
std::vector<double> cross_products(const std::vector<Subject>& subjects) {
  const size_t p = subjects[0].x.size();
  std::vector<double> xtx(p * p, 0.0);
  for (const Subject& s : subjects)
    for (size_t a = 0; a < p; ++a)
      for (size_t c = 0; c < p; ++c) xtx[a * p + c] += s.x[a] * s.x[c];
  return xtx;
}

PiecewiseMaximum maximise(const std::vector<Subject>& subjects, const std::vector<double>& starts,
                          double zellner_g = 0, double prior_events = 0) {
  const size_t p = subjects[0].x.size(), k = starts.size();
  std::vector<double> b(p, 0.0), d(k, prior_events);
  for (const Subject& s : subjects)
    if (s.event) d[interval_of(starts, s.exit)] += 1;
  const std::vector<double> xtx = cross_products(subjects);
  std::vector<double> e(k);
  for (int iteration = 0; iteration < 50; ++iteration) {
    std::vector<double> g(p, 0.0), h(p * p, 0.0);
    for (size_t a = 0; a < p; ++a)
      for (size_t c = 0; c < p; ++c) {
        g[a] -= zellner_g * xtx[a * p + c] * b[c];
        h[a * p + c] += zellner_g * xtx[a * p + c];
      }
    for (const Subject& s : subjects)
      if (s.event)
        for (size_t a = 0; a < p; ++a) g[a] += s.x[a];
    for (size_t j = 0; j < k; ++j) {
      const double upper = j + 1 < k ? starts[j + 1] : 1e300;
      double e0 = 0;
      std::vector<double> e1(p, 0.0), e2(p * p, 0.0);
      for (const Subject& s : subjects) {
        double eta = 0;
        for (size_t a = 0; a < p; ++a) eta += b[a] * s.x[a];
        const double w = std::exp(eta) * time_at_risk(s, starts[j], upper);
        e0 += w;
        for (size_t a = 0; a < p; ++a) {
          e1[a] += w * s.x[a];
          for (size_t c = 0; c < p; ++c) e2[a * p + c] += w * s.x[a] * s.x[c];
        }
      }
      e[j] = e0;
      if (d[j] == 0) continue;
      for (size_t a = 0; a < p; ++a) {
        g[a] -= d[j] * e1[a] / e0;
        for (size_t c = 0; c < p; ++c) h[a * p + c] += d[j] * (e2[a * p + c] / e0 - e1[a] * e1[c] / (e0 * e0));
      }
    }
    const std::vector<double> h_inverse = invert_matrix(h, p);
    std::vector<double> step(p, 0.0);
    for (size_t a = 0; a < p; ++a)
      for (size_t c = 0; c < p; ++c) step[a] += h_inverse[a * p + c] * g[c];
    double largest = 0;
    for (size_t a = 0; a < p; ++a) {
      b[a] += step[a];
      largest = std::max(largest, std::fabs(step[a]));
    }
    if (largest < 1e-13 && iteration > 0) break;
  }
  PiecewiseMaximum m{{}, b};
  for (size_t j = 0; j < k; ++j) m.hazards.push_back(d[j] / e[j]);
  return m;
}

// The full log likelihood at (lambda, b), for the standard errors.
double log_likelihood(const std::vector<Subject>& subjects, const std::vector<double>& starts,
                      const std::vector<double>& theta) {
  const size_t k = starts.size();
  double l = 0;
  for (const Subject& s : subjects) {
    double eta = 0;
    for (size_t a = 0; a < s.x.size(); ++a) eta += theta[k + a] * s.x[a];
    if (s.event) l += std::log(theta[interval_of(starts, s.exit)]) + eta;
    for (size_t j = 0; j < k; ++j)
      l -= theta[j] * std::exp(eta) * time_at_risk(s, starts[j], j + 1 < k ? starts[j + 1] : 1e300);
  }
  return l;
}

// The standard errors: the diagonal of the inverse of minus the Hessian,
// by central differences.
std::vector<double> standard_errors(const std::vector<Subject>& subjects, const std::vector<double>& starts,
                                    const std::vector<double>& theta) {
  const size_t n = theta.size();
  std::vector<double> a(n * n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const double hi = 1e-4 * std::max(std::fabs(theta[i]), 1e-3), hj = 1e-4 * std::max(std::fabs(theta[j]), 1e-3);
      auto at = [&](double di, double dj) {
        std::vector<double> t = theta;
        t[i] += di;
        t[j] += dj;
        return log_likelihood(subjects, starts, t);
      };
      a[i * n + j] = -(at(hi, hj) - at(hi, -hj) - at(-hi, hj) + at(-hi, -hj)) / (4 * hi * hj);
    }
  }
  const std::vector<double> inverse = invert_matrix(a, n);
  std::vector<double> se;
  for (size_t i = 0; i < n; ++i) se.push_back(std::sqrt(inverse[i * n + i]));
  return se;
}

// lung with the subjects entering late, subject i at (37 i) mod 60 when
// that is before its exit (else at 0), written as late.csv
// (start, stop, status, age, sex).
std::vector<Subject> write_late_entries(const ScratchFolder& folder) {
  std::vector<Subject> late = lung_subjects({"age", "sex"});
  std::string data = "start,stop,status,age,sex\n";
  for (size_t i = 0; i < late.size(); ++i) {
    late[i].entry = static_cast<double>((i * 37) % 60);
    if (late[i].entry >= late[i].exit) late[i].entry = 0;
    data += std::to_string(late[i].entry) + "," + std::to_string(late[i].exit) + "," + (late[i].event ? "2" : "1") +
            "," + std::to_string(late[i].x[0]) + "," + std::to_string(late[i].x[1]) + "\n";
  }
  folder.write("late.csv", data);
  return late;
}

std::vector<double> interval_starts(const Table& intervals) {
  std::vector<double> starts;
  for (size_t i = 0; i < intervals.rows.size(); ++i) starts.push_back(intervals.number(i, "LowerTime"));
  return starts;
}

// Records whose times follow a pattern: `time,status,f` rows.
std::string rows_of(const std::vector<std::vector<double>>& rows) {
  std::string data = "time,status,f\n";
  for (const auto& r : rows)
    data += std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "\n";
  return data;
}

// The automatic intervals share the events over the distinct event times
// from the largest down, closing an interval when the next time's events
// would pass the target T / N, raising the target to what is left over the
// intervals left when that is larger (and no later time alone carries
// more), and splitting at the midpoints; INTERVAL= boundaries stand as
// given, and an exit time on a boundary belongs to the interval it starts.
TEST_F(PiecewiseModelTest, IntervalsFollowTheirRule) {
  struct Case {
    std::vector<std::vector<double>> rows;  // time, status (1 event), FREQ
    const char* option;
    std::vector<double> lower;
    std::vector<double> events;
    std::vector<double> records;
  };
  const Case cases[] = {
      // Ten events at ten times: target 2, then 3 for the last two intervals.
      {{{10, 1, 1},
        {9, 1, 1},
        {8, 1, 1},
        {7, 1, 1},
        {6, 1, 1},
        {5, 1, 1},
        {4, 1, 1},
        {3, 1, 1},
        {2, 1, 1},
        {1, 1, 1},
        {5.5, 0, 1}},
       "n=4",
       {0, 3.5, 6.5, 8.5},
       {3, 3, 2, 2},
       {3, 4, 2, 2}},
      // Six tied events (one record of FREQ 6) at time 9 pass the target 3
      // alone and fill an interval of their own; the target then becomes 4.
      {{{10, 1, 1}, {9, 1, 6}, {5, 1, 1}, {3, 1, 1}, {2, 1, 1}, {9, 0, 2}, {1, 0, 1}},
       "n=3",
       {0, 7, 9.5},
       {3, 6, 1},
       {4, 8, 1}},
      // Events on the boundaries 3 and 6 belong to the intervals they start.
      {{{6, 1, 1}, {6, 1, 1}, {3, 1, 1}, {7, 0, 1}, {2, 1, 1}, {4, 1, 1}, {6, 0, 1}, {1, 1, 1}},
       "interval=(6 3)",
       {0, 3, 6},
       {2, 2, 2},
       {2, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    folder_.write("pw.csv", rows_of(c.rows));
    const TolmaRun r = run(std::string("proc tolma data=pw; freq f; model time*status(0) = ; bayes seed=1 nbi=1 "
                                       "nmc=2 diagnostics=none piecewise=hazard(") +
                           c.option + " prior=gamma); run;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table t = r.table("Interval");
    ASSERT_EQ(t.rows.size(), c.lower.size());
    for (size_t i = 0; i < c.lower.size(); ++i) {
      EXPECT_NEAR(t.number(i, "LowerTime"), c.lower[i], 1e-12) << i;
      EXPECT_EQ(t.number(i, "Event"), c.events[i]) << i;
      EXPECT_EQ(t.number(i, "N"), c.records[i]) << i;
      if (i + 1 < c.lower.size()) {
        EXPECT_NEAR(t.number(i, "UpperTime"), c.lower[i + 1], 1e-12);
      }
    }
    EXPECT_EQ(t.text(c.lower.size() - 1, "UpperTime"), ".I");
  }
}

// Data that cannot give the intervals or their hazards: fewer distinct
// event times than intervals and events not more than the parameters (the
// group is not analysed, with a warning); an interval whose events lie at
// its start with nothing at risk beyond them, or whose exposure the
// exponential's range loses (errors).
TEST_F(PiecewiseModelTest, DataThatCannotGiveTheIntervalsAreRefused) {
  struct Case {
    const char* data;
    const char* option;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"time,status\n1,1\n1,1\n2,1\n2,1\n2,1\n3,0\n", "n=3", "fewer distinct event times than the 3 intervals", 1},
      {"time,status\n1,1\n2,1\n3,0\n", "n=2", "has 2 events, not more than the 2 parameters", 1},
      {"time,status\n1,1\n2,1\n4,1\n4,1\n", "interval=(4)",
       "The interval from 4 of the piecewise-exponential model has events but no time at risk", 2},
      // Every linear predictor at risk in the last interval lies below the
      // exponential's range: its exposure is lost.
      {"time,status,off\n1,1,0\n2,1,0\n3,1,0\n6,1,-800\n7,1,-800\n8,1,-800\n", "interval=(5)",
       "lost an interval's exposure below the exponential's range", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    folder_.write("pw.csv", c.data);
    const std::string offset = std::string(c.data).find("off") != std::string::npos ? " / offset=off" : "";
    const TolmaRun r = run("proc tolma data=pw; model time*status(0) =" + offset +
                           "; bayes seed=1 nbi=1 nmc=2 piecewise=hazard(" + c.option + " prior=gamma); run;");
    EXPECT_EQ(r.status, c.status) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("Mle"));
  }
}

// The Mle table is the maximum of the piecewise likelihood: the
// coefficients maximise the profile likelihood, each hazard is d_j / E_j
// at them, and the standard errors come from the inverse of the observed
// information of (lambda, b), here by central differences of the full log
// likelihood. On the log-hazard scale the estimates are the logarithms and
// the errors those of the delta method. Counting-process input exposes a
// subject only from its entry. The fit is held to GCONV=1e-16, so that it
// stops at the maximum to the tolerance checked (at the default 1e-8 its
// last Newton step may leave the coefficients 1e-4 short of it).
TEST_F(PiecewiseModelTest, MleIsTheMaximumOfThePiecewiseLikelihood) {
  const std::vector<Subject> late = write_late_entries(folder_);
  struct Case {
    const char* response;
    const char* data;
    const char* scale;
    const std::vector<Subject>* subjects;
  };
  const std::vector<Subject> lung = lung_subjects({"age", "sex"});
  const Case cases[] = {
      {"time*status(1)", "lung", "hazard", &lung},
      {"time*status(1)", "lung", "loghazard", &lung},
      {"(start, stop)*status(1)", "late", "hazard", &late},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " " + c.scale);
    const TolmaRun r =
        run(std::string("proc tolma data=") + c.data + "; model " + c.response +
            " = age sex / gconv=1e-16; bayes seed=1 nbi=1 nmc=2 diagnostics=none piecewise=" + c.scale + "(n=4); run;");
    ASSERT_EQ(r.status, 0) << r.log;
    const std::vector<double> starts = interval_starts(r.table("Interval"));
    const PiecewiseMaximum m = maximise(*c.subjects, starts);
    std::vector<double> theta = m.hazards;
    theta.insert(theta.end(), m.coefficients.begin(), m.coefficients.end());
    const std::vector<double> se = standard_errors(*c.subjects, starts, theta);
    const Table mle = r.table("Mle");
    const bool log_scale = std::string(c.scale) == "loghazard";
    for (size_t j = 0; j < starts.size(); ++j) {
      const double lambda = m.hazards[j];
      EXPECT_NEAR(mle.number(j, "Estimate"), log_scale ? std::log(lambda) : lambda, 1e-6 * (log_scale ? 1 : lambda))
          << j;
      EXPECT_NEAR(mle.number(j, "StdErr"), log_scale ? se[j] / lambda : se[j], 1e-4 * mle.number(j, "StdErr"));
    }
    for (size_t a = 0; a < 2; ++a) {
      EXPECT_NEAR(mle.number(starts.size() + a, "Estimate"), m.coefficients[a], 1e-6);
      EXPECT_NEAR(mle.number(starts.size() + a, "StdErr"), se[starts.size() + a], 1e-4 * se[starts.size() + a]);
    }
  }
}

// OUTEST= under BAYES holds the maximum-likelihood estimates the analysis
// starts from, as the Mle table shows them (checked above against the
// likelihood's maximum): PARMS over the interval parameters and every
// design column, and with COVOUT their joint covariance, whose diagonal is
// the squared standard errors. A column the fit cannot estimate (zero,
// which is 0 throughout) is missing in every row; an interval without events has
// the estimate 0 and a missing covariance, and the Cox model writes its
// coefficients' rows the same way.
TEST_F(PiecewiseModelTest, OutestHoldsTheMaximumLikelihoodEstimates) {
  const Table lung = read_table(test_data("lung.csv"));
  std::string data = "time,status,age,zero\n";
  for (size_t i = 0; i < lung.rows.size(); ++i)
    data += lung.text(i, "time") + "," + lung.text(i, "status") + "," + lung.text(i, "age") + ",0\n";
  folder_.write("dup.csv", data);
  struct Case {
    const char* bayes;
    std::vector<std::string> names;
    size_t empty;  // the interval without events, or none
  };
  const size_t none = 99;
  const Case cases[] = {
      {"piecewise=hazard(n=3)", {"Lambda1", "Lambda2", "Lambda3", "age", "zero"}, none},
      {"piecewise=loghazard(n=2)", {"Alpha1", "Alpha2", "age", "zero"}, none},
      {"piecewise=hazard(interval=(200 5000))", {"Lambda1", "Lambda2", "Lambda3", "age", "zero"}, 2},
      {"", {"age", "zero"}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bayes);
    const TolmaRun r = run(std::string("proc tolma data=dup outest=est covout; model time*status(1) = age zero; "
                                       "bayes seed=1 nbi=1 nmc=2 diagnostics=none ") +
                           c.bayes + "; run;");
    const Table est = read_table(folder_.file("EST.csv")), mle = r.table("Mle");
    ASSERT_EQ(est.rows.size(), 1 + c.names.size()) << r.log;
    EXPECT_EQ(est.text(0, "_TYPE_"), "PARMS");
    EXPECT_EQ(est.text(0, "_NAME_"), "time");
    for (size_t j = 0; j < c.names.size(); ++j) {
      SCOPED_TRACE(c.names[j]);
      const std::string& name = c.names[j];
      EXPECT_EQ(est.text(1 + j, "_TYPE_"), "COV");
      EXPECT_EQ(est.text(1 + j, "_NAME_"), name);
      if (name == "zero" || j == c.empty) {
        EXPECT_EQ(est.text(0, name), name == "zero" ? "." : "0");
        for (const std::string& other : c.names) {
          EXPECT_EQ(est.text(1 + j, other), ".") << other;
          EXPECT_EQ(est.text(1 + (&other - c.names.data()), name), ".") << other;
        }
        continue;
      }
      EXPECT_NEAR(est.number(0, name), mle.number(j, "Estimate"), 1e-12 * std::fabs(mle.number(j, "Estimate")));
      EXPECT_NEAR(est.number(1 + j, name), std::pow(mle.number(j, "StdErr"), 2),
                  1e-9 * std::pow(mle.number(j, "StdErr"), 2));
      for (size_t l = 0; l < c.names.size(); ++l) {
        if (est.text(1 + j, c.names[l]) == ".") continue;
        EXPECT_DOUBLE_EQ(est.number(1 + j, c.names[l]), est.number(1 + l, name)) << c.names[l];
      }
    }
  }
}

// Without covariates and with GAMMA(SHAPE=a ISCALE=b) each hazard's
// posterior is Gamma(a + d_j, b + E_j), E_j the interval's time at risk:
// the draws' means and variances lie within Monte Carlo error of it (the
// full conditionals are independent, so the Gibbs draws are too), and the
// log posterior the sampler writes for every draw is that density's
// logarithm up to one constant, sum_j (a + d_j - 1) log lambda_j -
// (b + E_j) lambda_j, to 1e-12 of its size.
TEST_F(PiecewiseModelTest, GammaPriorGivesTheConjugatePosterior) {
  const double a = 2, b = 30;
  const TolmaRun r =
      run("proc tolma data=lung noprint; model time*status(1) = ; bayes seed=7 nbi=20 nmc=4000 "
          "piecewise=hazard(interval=(150 400) prior=gamma(shape=2 iscale=30)) outpost=post; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const std::vector<Subject> lung = lung_subjects({});
  const std::vector<double> starts{0, 150, 400};
  std::vector<double> d(3, 0.0), e(3, 0.0);
  for (const Subject& s : lung) {
    if (s.event) d[interval_of(starts, s.exit)] += 1;
    for (size_t j = 0; j < 3; ++j) e[j] += time_at_risk(s, starts[j], j + 1 < 3 ? starts[j + 1] : 1e300);
  }
  const Table post = outpost();
  const double n = static_cast<double>(post.rows.size());
  ASSERT_EQ(n, 4000);
  for (size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const std::string name = "Lambda" + std::to_string(j + 1);
    const double shape = a + d[j], rate = b + e[j];
    const double mean = shape / rate, variance = shape / (rate * rate);
    double m = 0, v = 0;
    for (size_t i = 0; i < post.rows.size(); ++i) m += post.number(i, name) / n;
    for (size_t i = 0; i < post.rows.size(); ++i) v += std::pow(post.number(i, name) - m, 2) / (n - 1);
    EXPECT_NEAR(m, mean, 4 * std::sqrt(variance / n));
    // The sample variance's standard error, with the gamma's excess
    // kurtosis 6 / shape.
    EXPECT_NEAR(v, variance, 4 * variance * std::sqrt(2 / (n - 1) + 6 / shape / n));
  }
  const auto log_density = [&](size_t i) {
    double l = 0;
    for (size_t j = 0; j < 3; ++j) {
      const double lambda = post.number(i, "Lambda" + std::to_string(j + 1));
      l += (a + d[j] - 1) * std::log(lambda) - (b + e[j]) * lambda;
    }
    return l;
  };
  const double constant = post.number(0, "LogPost") - log_density(0);
  for (size_t i = 1; i < post.rows.size(); ++i)
    EXPECT_NEAR(post.number(i, "LogPost") - log_density(i), constant, 1e-12 * std::fabs(post.number(i, "LogPost")));
}

// BASELINE under BAYES: a draw's cumulative hazard for the covariate set
// z is e^(z b) sum_j lambda_j |[0, t] within interval j| (the design rows as
// given: the piecewise model centres nothing), its survival e^(-H); OUT=
// holds their means over the draws, computed here from OUTPOST=, on
// either scale and under either sampler.
TEST_F(PiecewiseModelTest, BaselineIsTheDrawsIntervalHazardsCumulated) {
  folder_.write("sets.csv", "age\n50\n70\n");
  for (const char* options : {"piecewise=hazard(n=3)", "piecewise=loghazard(n=3) sampling=rwm"}) {
    SCOPED_TRACE(options);
    const TolmaRun r = run(std::string("proc tolma data=lung; model time*status(1) = age; baseline out=bl "
                                       "covariates=sets survival=_all_ cumhaz=_all_ xbeta=xb timelist=100 365 600; "
                                       "bayes seed=9 nbi=20 nmc=50 diagnostics=none outpost=post ") +
                           options + "; run;");
    ASSERT_LE(r.status, 1) << r.log;
    const std::vector<double> starts = interval_starts(r.table("Interval"));
    const bool log_scale = std::string(options).find("loghazard") != std::string::npos;
    const Table post = outpost(), bl = read_table(folder_.file("BL.csv"));
    ASSERT_EQ(bl.rows.size(), 6u);
    for (size_t k = 0; k < bl.rows.size(); ++k) {
      const double z = bl.number(k, "age"), t = bl.number(k, "time");
      double hazard = 0, survival = 0, xbeta = 0;
      for (size_t d = 0; d < post.rows.size(); ++d) {
        double h0 = 0;
        for (size_t j = 0; j < starts.size(); ++j) {
          const double theta = post.number(d, (log_scale ? "Alpha" : "Lambda") + std::to_string(j + 1));
          h0 += (log_scale ? std::exp(theta) : theta) *
                time_at_risk(Subject{0, t, false, {}}, starts[j], j + 1 < starts.size() ? starts[j + 1] : 1e300);
        }
        const double h = std::exp(z * post.number(d, "age")) * h0;
        hazard += h / static_cast<double>(post.rows.size());
        survival += std::exp(-h) / static_cast<double>(post.rows.size());
        xbeta += z * post.number(d, "age") / static_cast<double>(post.rows.size());
      }
      EXPECT_NEAR(bl.number(k, "CumHaz"), hazard, 1e-9 * hazard) << k;
      EXPECT_NEAR(bl.number(k, "Survival"), survival, 1e-9) << k;
      EXPECT_NEAR(bl.number(k, "xb"), xbeta, 1e-9) << k;
    }
  }
}

}  // namespace

// Under a Zellner prior the Gibbs chain starts at the posterior mode, which
// the search finds over the interval parameters and the coefficients: the
// maximum computed here to 1e-6 (relative for hazards), with time-only
// input and with (start, stop] input, whose subjects are exposed from their
// entries. Under LOGHAZARD each kept draw's LogPost is LogLike - Tau q / 2
// plus (k/2) log Tau for a fixed Tau, or log(Tau)(k/2 - 1 + a) - c Tau for
// a random one, q = b'X'Xb over the k = 2 coefficients alone (the log
// hazards' uniform prior adds nothing).
TEST_F(PiecewiseModelTest, ZellnerPriorStartsAtThePosteriorMode) {
  const std::vector<Subject> lung = lung_subjects({"age", "sex"});
  const std::vector<Subject> late = write_late_entries(folder_);
  const std::vector<double> xtx = cross_products(lung);
  struct Case {
    const char* data;
    const char* response;
    const std::vector<Subject>* subjects;
    const char* scale;
    const char* prior;
    bool random;
  };
  const Case cases[] = {
      {"lung", "time*status(1)", &lung, "loghazard", "zellner(g=0.01)", false},
      {"lung", "time*status(1)", &lung, "hazard", "zellner(g=0.01)", false},
      {"lung", "time*status(1)", &lung, "loghazard", "zellner(gamma(shape=2 iscale=0.5))", true},
      {"late", "(start, stop)*status(1)", &late, "loghazard", "zellner(g=0.01)", false},
      {"late", "(start, stop)*status(1)", &late, "hazard", "zellner(g=0.01)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " " + c.scale + " " + c.prior);
    const TolmaRun r = run(std::string("proc tolma data=") + c.data + "; model " + c.response +
                           " = age sex; bayes seed=3 nbi=5 nmc=50 diagnostics=none piecewise=" + c.scale +
                           "(n=4) coeffprior=" + c.prior + " outpost=post; run;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.log.find("posterior mode of the Zellner prior could not be found"), std::string::npos) << r.log;
    const bool log_scale = std::string(c.scale) == "loghazard";
    if (!c.random) {
      const std::vector<double> starts = interval_starts(r.table("Interval"));
      const PiecewiseMaximum mode = maximise(*c.subjects, starts, 0.01, log_scale ? 0 : -1);
      const Table initial = r.table("InitialValues");
      for (size_t j = 0; j < starts.size(); ++j) {
        const double lambda = mode.hazards[j];
        const std::string name = (log_scale ? "Alpha" : "Lambda") + std::to_string(j + 1);
        EXPECT_NEAR(initial.number(0, name), log_scale ? std::log(lambda) : lambda, 1e-6 * (log_scale ? 1 : lambda))
            << j;
      }
      EXPECT_NEAR(initial.number(0, "age"), mode.coefficients[0], 1e-6);
      EXPECT_NEAR(initial.number(0, "sex"), mode.coefficients[1], 1e-6);
    }
    if (!log_scale || c.subjects != &lung) continue;
    const Table post = outpost();
    ASSERT_EQ(post.rows.size(), 50u);
    for (size_t i = 0; i < post.rows.size(); ++i) {
      const double age = post.number(i, "age"), sex = post.number(i, "sex");
      const double q = xtx[0] * age * age + 2 * xtx[1] * age * sex + xtx[3] * sex * sex;
      const double tau = c.random ? post.number(i, "Tau") : 0.01;
      ASSERT_GT(tau, 0);
      double expected = post.number(i, "LogLike") - 0.5 * tau * q;
      expected += c.random ? std::log(tau) * 2 - 0.5 * tau : std::log(tau);
      EXPECT_NEAR(post.number(i, "LogPost"), expected, 1e-9 * std::fabs(expected));
    }
  }
}
