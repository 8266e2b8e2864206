// The spline-baseline BAYES model through whole steps of tolma: its
// maximum-likelihood fit against fits made once in R (the Weibull model of
// survreg, a restricted cubic spline by base R's optimiser; script
// tools/spline_baseline_reference.R), the placement of its knots, the
// screening of a column the data cannot estimate with its OUTEST= rows, the
// plot sample, and the posterior of a small flat-prior model against its
// density integrated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

// survreg(Surv(time, status == 2) ~ age + sex, dist = "weibull") on lung,
// converted: gamma1 = -intercept / scale, gamma2 = 1 / scale, beta =
// -coef / scale; the same log likelihood.
constexpr double kWeibull[] = {-8.3215240002888589, 1.3261703378261478, 0.01625490376699085, -0.50670997876333157};
constexpr double kWeibullLogLik = -1147.0544314319498;
// Two intervals, knots at 5, 267 and 883: base R's maximum (|score| 2e-12).
constexpr double kSpline[] = {-7.6532543487552696, 1.1596046477703017, -0.016171352785447134, 0.016299937738576912,
                              -0.50607679300085562};
constexpr double kSplineLogLik = -1146.823880320994;

class SplineBaselineStepTest : public ::testing::Test {
 protected:
  SplineBaselineStepTest() { std::filesystem::copy_file(test_data("lung.csv"), folder_.file("lung.csv")); }
  TolmaRun run(const std::string& program) { return run_tolma_program(folder_, program); }
  TolmaRun spline(const std::string& bayes, const std::string& data = "lung", const std::string& effects = "age sex",
                  const std::string& proc = "") {
    return run("proc tolma data=" + data + proc + "; model time*status(1) = " + effects + "; bayes " + bayes +
               "; run;");
  }
  // Lung's first rows with the given columns, each computed from a row.
  void write_data(const std::string& name, size_t rows, const std::string& header,
                  std::string (*line)(const Table&, size_t)) {
    const Table lung = read_table(test_data("lung.csv"));
    std::string text = header + "\n";
    for (size_t i = 0; i < std::min(rows, lung.rows.size()); ++i) text += line(lung, i) + "\n";
    folder_.write(name + ".csv", text);
  }
  ScratchFolder folder_;
};

// Tolerance 1e-6 on the estimates and the log likelihood.
TEST_F(SplineBaselineStepTest, MaximaEqualTheWeibullAndSplineFitsOfR) {
  TolmaRun r = spline("seed=1 nbi=10 nmc=20 spline(df=1) diagnostics=none", "lung", "age sex", " outest=est");
  ASSERT_EQ(r.status, 0) << r.log;
  Table mle = r.table("Mle");
  const char* weibull_names[] = {"Gamma1", "Gamma2", "age", "sex"};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mle.number(mle.row_of(weibull_names[i]), "Estimate"), kWeibull[i], 1e-6);
  Table est = read_table(folder_.file("EST.csv"));
  EXPECT_NEAR(est.number(0, "_LNLIKE_"), kWeibullLogLik, 1e-6);

  r = spline("seed=1 nbi=10 nmc=20 spline diagnostics=none", "lung", "age sex", " outest=est");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table knots = r.table("Knots");
  ASSERT_EQ(knots.rows.size(), 3u);
  EXPECT_EQ(knots.number(0, "Knot"), 5);
  EXPECT_EQ(knots.number(1, "Knot"), 267);
  EXPECT_EQ(knots.number(2, "Knot"), 883);
  mle = r.table("Mle");
  const char* spline_names[] = {"Gamma1", "Gamma2", "Gamma3", "age", "sex"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(spline_names[i]);
    const size_t row = mle.row_of(spline_names[i]);
    EXPECT_NEAR(mle.number(row, "Estimate"), kSpline[i], 1e-6);
    EXPECT_EQ(mle.number(row, "DF"), 1);
  }
  est = read_table(folder_.file("EST.csv"));
  EXPECT_NEAR(est.number(0, "_LNLIKE_"), kSplineLogLik, 1e-6);
}

// Knot j of n at the position jF/n of the F distinct event times: the
// time after it, or the midpoint of two times at a whole position; the
// ends at the first and last event time; censored times and repeated
// event times take no part. KNOTS= gives the knots itself.
TEST_F(SplineBaselineStepTest, KnotsSitAtQuantilesOfTheDistinctEventTimes) {
  struct Case {
    const char* name;
    std::vector<double> events, censored;
    const char* spline;
    std::vector<double> knots;
  };
  const std::vector<double> nine = {3, 5, 8, 12, 17, 23, 30, 38, 47};
  const std::vector<double> ten = {3, 5, 8, 12, 17, 23, 30, 38, 47, 57};
  const Case cases[] = {
      {"F = 9, n = 3: whole positions 3 and 6", nine, {4, 60}, "spline(df=3)", {3, 10, 26.5, 47}},
      {"F = 10, n = 4: positions 2.5, 5, 7.5", ten, {}, "spline(df=4)", {3, 8, 20, 38, 57}},
      {"repeated event times count once", {3, 3, 5, 8, 8, 12, 17, 23, 30, 38, 47, 47}, {}, "spline(df=3)",
       {3, 10, 26.5, 47}},
      {"KNOTS= as given", nine, {}, "spline(knots=(2 9 50))", {2, 9, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = "time,status,x\n";
    int k = 0;
    for (double t : c.events) data += std::to_string(t) + ",2," + std::to_string(k++ % 3) + "\n";
    for (double t : c.censored) data += std::to_string(t) + ",1," + std::to_string(k++ % 3) + "\n";
    folder_.write("knots.csv", data);
    const TolmaRun r = spline(std::string("seed=1 nbi=0 nmc=10 ") + c.spline, "knots", "x");
    ASSERT_LE(r.status, 1) << r.log;
    const Table knots = r.table("Knots");
    ASSERT_EQ(knots.rows.size(), c.knots.size());
    for (size_t j = 0; j < c.knots.size(); ++j) {
      EXPECT_EQ(knots.text(j, "Parameter"), "Gamma" + std::to_string(j + 1));
      EXPECT_NEAR(knots.number(j, "Knot"), c.knots[j], 1e-12);
    }
  }
}

// Data and KNOTS= lists the knots cannot be placed on: the BY group is
// skipped with its warning (too few events or event times), or the step
// refused for the statement.
TEST_F(SplineBaselineStepTest, KnotsThatCannotBePlacedStopWithTheirMessage) {
  struct Case {
    const char* name;
    std::vector<double> events;
    const char* spline;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"fewer events than intervals", {3, 5}, "spline(df=3)", "WARNING: The BY group has too few events", 1},
      {"fewer distinct event times than knots", {3, 3, 5, 5}, "spline(df=3)", "not strictly increasing", 1},
      {"one knot", {3, 5, 8}, "spline(knots=(4))", "KNOTS= of the spline baseline needs at least two times", 2},
      {"a knot at 0", {3, 5, 8}, "spline(knots=(0 4 9))", "KNOTS= of the spline baseline needs at least two times",
       2},
      {"knots out of order", {3, 5, 8}, "spline(knots=(4 2 9))",
       "KNOTS= of the spline baseline needs at least two times", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = "time,status,x\n";
    for (double t : c.events) data += std::to_string(t) + ",2,1\n";
    data += "10,1,0\n";
    folder_.write("knots.csv", data);
    const TolmaRun r = spline(std::string("seed=1 nbi=0 nmc=10 ") + c.spline, "knots", "x");
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("Mle"));
  }
}

// A start the likelihood cannot be evaluated at (times 1e-100 with weights
// 1e100 and 1e100 with 1e-100: the crude rate puts log H near 460 at the
// largest time) stops the analysis with 112; a fit that does not converge
// (NLOPTIONS MAXITER=1) is warned of, sampled from, and its OUTEST= status
// is "2 Failed".
TEST_F(SplineBaselineStepTest, FitsThatCannotBeMadeOrDidNotConvergeSaySo) {
  folder_.write("tiny.csv", "time,status,w\n1e-100,2,1e100\n2e-100,2,1e100\n1e100,1,1e-100\n");
  TolmaRun r = run("proc tolma data=tiny; weight w; model time*status(1) = ; bayes seed=1 nmc=10 spline(df=1); run;");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.log.find("cannot be evaluated at its start"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("completion code 112"), std::string::npos);
  EXPECT_FALSE(r.has_table("Mle"));
  r = run("proc tolma data=lung outest=est; model time*status(1) = age sex; bayes seed=1 nbi=0 nmc=10 spline "
          "outpost=post; nloptions maxiter=1; run;");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.log.find("did not converge (optimizer status -2)"), std::string::npos) << r.log;
  EXPECT_EQ(read_table(folder_.file("POST.csv")).rows.size(), 10u);
  EXPECT_EQ(read_table(folder_.file("EST.csv")).text(0, "_STATUS_"), "2 Failed");
}

std::string aliased_line(const Table& lung, size_t i) {
  return lung.text(i, "time") + "," + lung.text(i, "status") + "," + lung.text(i, "age") + "," +
         std::to_string(2 * lung.number(i, "age")) + "," + lung.text(i, "sex");
}

// A column that is a multiple of another (age2 = 2 age) is left out of the
// model: the Mle table shows it with DF 0, estimate 0 and missing limits;
// it has no InitialValues or OUTPOST= column; in OUTEST= it is missing in
// the PARMS row and has an all-missing COV row. The other rows hold the
// estimates and their covariance (whose diagonal squares the standard
// errors) in the data set's order: the spline parameters first.
TEST_F(SplineBaselineStepTest, AColumnTheDataCannotEstimateIsScreenedOut) {
  write_data("aliased", 228, "time,status,age,age2,sex", &aliased_line);
  const TolmaRun r =
      spline("seed=2 nbi=10 nmc=20 spline diagnostics=none outpost=post", "aliased", "age age2 sex", " outest=est covout");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table mle = r.table("Mle");
  const size_t dropped = mle.row_of("age2");
  EXPECT_EQ(mle.number(dropped, "DF"), 0);
  EXPECT_EQ(mle.number(dropped, "Estimate"), 0);
  EXPECT_EQ(mle.text(dropped, "StdErr"), ".");
  EXPECT_NEAR(mle.number(mle.row_of("age"), "Estimate"), kSpline[3], 1e-6);
  // The starting values of every coefficient, under the table's title.
  EXPECT_EQ(r.table("InitialValues").columns,
            (std::vector<std::string>{"Chain", "Seed", "Gamma1", "Gamma2", "Gamma3", "age", "sex", "Title"}));
  EXPECT_EQ(read_table(folder_.file("POST.csv")).columns,
            (std::vector<std::string>{"Iteration", "Gamma1", "Gamma2", "Gamma3", "age", "sex", "LogLike", "LogPost"}));

  const Table est = read_table(folder_.file("EST.csv"));
  const std::vector<std::string> parameters = {"Gamma1", "Gamma2", "Gamma3", "age", "age2", "sex"};
  std::vector<std::string> columns = {"_TYPE_", "_STATUS_", "_NAME_"};
  columns.insert(columns.end(), parameters.begin(), parameters.end());
  columns.push_back("_LNLIKE_");
  EXPECT_EQ(est.columns, columns);
  ASSERT_EQ(est.rows.size(), 1 + parameters.size());
  EXPECT_EQ(est.text(0, "_TYPE_"), "PARMS");
  EXPECT_EQ(est.text(0, "_STATUS_"), "0 Converged");
  EXPECT_EQ(est.text(0, "_NAME_"), "time");
  EXPECT_EQ(est.text(0, "age2"), ".");
  for (const std::string& name : parameters) {
    SCOPED_TRACE(name);
    const size_t row = 1 + static_cast<size_t>(std::find(parameters.begin(), parameters.end(), name) - parameters.begin());
    EXPECT_EQ(est.text(row, "_TYPE_"), "COV");
    EXPECT_EQ(est.text(row, "_NAME_"), name);
    if (name == "age2") {
      for (const std::string& other : parameters) EXPECT_EQ(est.text(row, other), ".");
      continue;
    }
    EXPECT_EQ(est.text(row, "age2"), ".");
    EXPECT_EQ(est.number(0, name), mle.number(mle.row_of(name), "Estimate"));
    const double se = mle.number(mle.row_of(name), "StdErr");
    EXPECT_NEAR(est.number(row, name), se * se, 1e-12 * se * se + 1e-15);
    for (size_t o = 0; o < parameters.size(); ++o) {
      if (parameters[o] == "age2") continue;
      EXPECT_EQ(est.number(row, parameters[o]), est.number(1 + o, name));
    }
  }
}

// PlotSample (plot data, with graphics on): the kept draws again, Iteration
// and Y0, Y1, ... in the parameters' order.
TEST_F(SplineBaselineStepTest, PlotSampleHoldsTheKeptDraws) {
  folder_.write("step.tolma",
                "proc tolma data=lung; model time*status(1) = age sex; "
                "bayes seed=3 nbi=10 nmc=30 thin=2 spline diagnostics=none plots=trace outpost=post; run;");
  const std::string command = std::string(TOLMA_BINARY) + " --work " + folder_.path() + " --tables " +
                              folder_.file("tables") + " --graphs " + folder_.file("graphs") + " " +
                              folder_.file("step.tolma") + " > /dev/null 2> " + folder_.file("log.txt");
  ASSERT_EQ(std::system(command.c_str()), 0) << folder_.read("log.txt");
  const Table post = read_table(folder_.file("POST.csv"));
  const Table plot = read_table(folder_.file("tables/PosteriorSample_2.csv"));
  EXPECT_EQ(plot.columns, (std::vector<std::string>{"Iteration", "Y0", "Y1", "Y2", "Y3", "Y4"}));
  ASSERT_EQ(plot.rows.size(), 15u);
  ASSERT_EQ(post.rows.size(), 15u);
  const char* names[] = {"Gamma1", "Gamma2", "Gamma3", "age", "sex"};
  const char* columns[] = {"Y0", "Y1", "Y2", "Y3", "Y4"};
  for (size_t i = 0; i < plot.rows.size(); ++i) {
    EXPECT_EQ(plot.number(i, "Iteration"), post.number(i, "Iteration"));
    for (int j = 0; j < 5; ++j) EXPECT_EQ(plot.number(i, columns[j]), post.number(i, names[j]));
  }
}

// BASELINE under BAYES: at each time the posterior mean and standard
// deviation of the cumulative hazard H = exp(g'v(log t) + z'b) and of the
// survival e^-H over the kept draws of OUTPOST=, z the covariate set's
// values the row shows, the spline basis written out here; XBETA the mean
// of z'b; at the TIMELIST= times, else at time 0 (survival 1) and the
// knots. Tolerance 1e-9 relative.
TEST_F(SplineBaselineStepTest, PosteriorCurvesAverageTheDrawsCurves) {
  const double knots[] = {std::log(5.0), std::log(267.0), std::log(883.0)};
  auto log_baseline = [&](const Table& post, size_t i, double t) {
    const double x = std::log(t);
    auto cube = [](double u) { return u > 0 ? u * u * u : 0.0; };
    const double l = (knots[2] - knots[1]) / (knots[2] - knots[0]);
    return post.number(i, "Gamma1") + post.number(i, "Gamma2") * x +
           post.number(i, "Gamma3") * (cube(x - knots[1]) - l * cube(x - knots[0]) - (1 - l) * cube(x - knots[2]));
  };
  for (const char* times : {" timelist=100 300 500", ""}) {
    SCOPED_TRACE(times);
    const TolmaRun r =
        run(std::string("proc tolma data=lung; model time*status(1) = age sex; baseline out=curves survival=_all_ "
                        "cumhaz=_all_ xbeta=xb") +
            times + "; bayes seed=5 nbi=50 nmc=200 spline diagnostics=none outpost=post; run;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table post = read_table(folder_.file("POST.csv")), curves = read_table(folder_.file("CURVES.csv"));
    const std::vector<double> expected_times =
        *times != '\0' ? std::vector<double>{100, 300, 500} : std::vector<double>{0, 5, 267, 883};
    ASSERT_EQ(curves.rows.size(), expected_times.size());
    for (size_t k = 0; k < curves.rows.size(); ++k) {
      const double t = curves.number(k, "time");
      EXPECT_EQ(t, expected_times[k]);
      const double age = curves.number(k, "age"), sex = curves.number(k, "sex");
      double xb = 0, h = 0, hh = 0, s = 0, ss = 0;
      const double n = static_cast<double>(post.rows.size());
      for (size_t i = 0; i < post.rows.size(); ++i) {
        const double linear = age * post.number(i, "age") + sex * post.number(i, "sex");
        const double hazard = t > 0 ? std::exp(log_baseline(post, i, t) + linear) : 0;
        xb += linear / n;
        h += hazard / n;
        hh += hazard * hazard;
        s += std::exp(-hazard) / n;
        ss += std::exp(-2 * hazard);
      }
      EXPECT_NEAR(curves.number(k, "xb"), xb, 1e-9 * std::fabs(xb));
      EXPECT_NEAR(curves.number(k, "Survival"), s, 1e-9 * s);
      EXPECT_NEAR(curves.number(k, "CumHaz"), h, 1e-9 * h + 1e-300);
      if (t == 0) continue;
      EXPECT_NEAR(curves.number(k, "StdErrCumHaz"), std::sqrt((hh - n * h * h) / (n - 1)), 1e-7 * h);
      EXPECT_NEAR(curves.number(k, "StdErrSurvival"), std::sqrt((ss - n * s * s) / (n - 1)), 1e-7 * s);
    }
  }
}

std::string first_rows_line(const Table& lung, size_t i) { return lung.text(i, "time") + "," + lung.text(i, "status"); }

std::string first_rows_age_sex(const Table& lung, size_t i) {
  return lung.text(i, "time") + "," + lung.text(i, "status") + "," + lung.text(i, "age") + "," + lung.text(i, "sex");
}

// The Gelman chains start at the estimate -3 and +3 standard errors; a
// start where the model cannot be evaluated (here the slope Gamma2 would be
// negative) is moved toward the estimate, its distance halved until it
// can be.
TEST_F(SplineBaselineStepTest, GelmanChainsStartWhereTheModelCanBeEvaluated) {
  write_data("first", 60, "time,status,age,sex", &first_rows_age_sex);
  const TolmaRun r = spline("seed=3 nbi=5 nmc=10 spline diagnostics=gelman", "first");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table mle = r.table("Mle"), starts = r.table("InitialValues");
  ASSERT_EQ(starts.rows.size(), 3u);
  const char* names[] = {"Gamma1", "Gamma2", "Gamma3", "age", "sex"};
  const double m = mle.number(1, "Estimate"), se = mle.number(1, "StdErr");
  ASSERT_LT(m - 3 * se, 0);
  const double shrink = (m - starts.number(1, "Gamma2")) / (3 * se);
  EXPECT_GT(starts.number(1, "Gamma2"), 0);
  EXPECT_NEAR(std::log2(shrink), std::round(std::log2(shrink)), 1e-9);
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(names[j]);
    const double e = mle.number(j, "Estimate"), s = mle.number(j, "StdErr");
    EXPECT_NEAR(starts.number(0, names[j]), e, 1e-12);
    EXPECT_NEAR(starts.number(1, names[j]), e - 3 * shrink * s, 1e-9);
    EXPECT_NEAR(starts.number(2, names[j]), e + 3 * s, 1e-9);
  }
}

// The posterior of the Weibull model without covariates on lung's first 40
// subjects under flat priors, p(g1, g2) proportional to L(g1, g2), by the
// trapezoidal rule on a 241 x 241 grid over +-7 standard deviations of the
// maximum (its error far below the Monte Carlo error): the chain's means
// lie within four Monte Carlo standard errors (batch means over 40
// batches) of the integrated means, its standard deviations within 15%.
TEST_F(SplineBaselineStepTest, FlatPriorChainsMatchThePosteriorIntegratedHere) {
  write_data("first", 40, "time,status", &first_rows_line);
  const TolmaRun r = spline("seed=11 nbi=1000 nmc=20000 spline(df=1) outpost=post", "first", "");
  ASSERT_LE(r.status, 1) << r.log;
  const Table lung = read_table(folder_.file("first.csv"));
  std::vector<double> log_t, event;
  for (size_t i = 0; i < lung.rows.size(); ++i) {
    log_t.push_back(std::log(lung.number(i, "time")));
    event.push_back(lung.number(i, "status") == 2 ? 1 : 0);
  }
  // log L = sum d (g1 + g2 x + log g2 - x) - exp(g1 + g2 x), g2 > 0.
  auto log_likelihood = [&](double g1, double g2) {
    double v = 0;
    for (size_t i = 0; i < log_t.size(); ++i)
      v += event[i] * (g1 + g2 * log_t[i] + std::log(g2) - log_t[i]) - std::exp(g1 + g2 * log_t[i]);
    return v;
  };
  const Table mle = r.table("Mle");
  const double m1 = mle.number(0, "Estimate"), s1 = mle.number(0, "StdErr");
  const double m2 = mle.number(1, "Estimate"), s2 = mle.number(1, "StdErr");
  const int grid = 241;
  std::vector<double> a(grid), b(grid), w(grid * grid);
  double peak = -1e300;
  for (int i = 0; i < grid; ++i) {
    a[i] = m1 + s1 * (-7 + 14.0 * i / (grid - 1));
    b[i] = m2 + s2 * (-7 + 14.0 * i / (grid - 1));
  }
  for (int i = 0; i < grid; ++i)
    for (int j = 0; j < grid; ++j) {
      w[i * grid + j] = b[j] > 0 ? log_likelihood(a[i], b[j]) : -1e300;
      peak = std::max(peak, w[i * grid + j]);
    }
  double total = 0, sum1 = 0, sum2 = 0, sq1 = 0, sq2 = 0;
  for (int i = 0; i < grid; ++i)
    for (int j = 0; j < grid; ++j) {
      const double edge = (i == 0 || i == grid - 1 ? 0.5 : 1.0) * (j == 0 || j == grid - 1 ? 0.5 : 1.0);
      const double p = edge * std::exp(w[i * grid + j] - peak);
      total += p;
      sum1 += p * a[i];
      sum2 += p * b[j];
      sq1 += p * a[i] * a[i];
      sq2 += p * b[j] * b[j];
    }
  const double target_mean[] = {sum1 / total, sum2 / total};
  const double target_sd[] = {std::sqrt(sq1 / total - target_mean[0] * target_mean[0]),
                              std::sqrt(sq2 / total - target_mean[1] * target_mean[1])};

  const Table post = read_table(folder_.file("POST.csv"));
  ASSERT_EQ(post.rows.size(), 20000u);
  const char* names[] = {"Gamma1", "Gamma2"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(names[k]);
    std::vector<double> x;
    for (size_t i = 0; i < post.rows.size(); ++i) x.push_back(post.number(i, names[k]));
    const int batches = 40;
    const size_t size = x.size() / batches;
    double mean = 0, ss = 0, batch_ss = 0;
    for (double v : x) mean += v;
    mean /= x.size();
    for (double v : x) ss += (v - mean) * (v - mean);
    for (int q = 0; q < batches; ++q) {
      double m = 0;
      for (size_t i = q * size; i < (q + 1) * size; ++i) m += x[i];
      m /= size;
      batch_ss += (m - mean) * (m - mean);
    }
    const double mc_error = std::sqrt(batch_ss / (batches - 1) / batches);
    EXPECT_NEAR(mean, target_mean[k], 4 * mc_error);
    EXPECT_NEAR(std::sqrt(ss / (x.size() - 1)), target_sd[k], 0.15 * target_sd[k]);
  }
}

}  // namespace
