// The test of proportional hazards (ZPH) through whole steps of tolma on
// the lung data (228 patients, 63 censored, tied death times), against a
// computation written here from the definitions, independently of the
// module's risk-set rows and passes:
//   - at each distinct death time t of a stratum, the risk set R(t) of the
//     complete cases with time >= t, r_i = w_i exp(x_i'b);
//     BRESLOW  mean(t) = sum r x / sum r over R(t)
//     EFRON    with the n deaths E(t) at t, the mean over j = 0..n-1 of
//              (sum_R r x - j/n sum_E r x) / (sum_R r - j/n sum_E r)
//   - each death's Schoenfeld residual x - mean(t), scaled s = D V r (D the
//     weighted deaths, V the covariance of OUTEST=);
//   - g(t): t, log t, the mid-rank among all deaths, or 1 - the
//     product-limit estimate of all strata pooled;
//   - the Grambsch-Therneau statistics with event weights w.
// Estimates and covariance come from OUTEST= of the same step, so the
// comparison holds to rounding (1e-6 relative) at any coefficients; GCONV
// is set small so that they are the converged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/tolma_program.h"

namespace {

struct Subject {
  double time, weight;
  bool death;
  int stratum;
  std::vector<double> x;
};

enum class Transform { kIdentity, kRank, kKm, kLog };

struct ZphCase {
  const char* name;
  const char* ties;
  const char* transform;
  const char* strata;   // "" or a variable
  const char* weight;   // "" or a variable
  Transform g;
  std::vector<std::string> covariates;
};

// The complete cases of lung for the case's variables.
std::vector<Subject> read_subjects(const ZphCase& c) {
  const Table lung = read_table(test_data("lung.csv"));
  std::vector<Subject> out;
  for (size_t i = 0; i < lung.rows.size(); ++i) {
    std::vector<std::string> needed = c.covariates;
    needed.push_back("time");
    needed.push_back("status");
    if (*c.strata) needed.push_back(c.strata);
    if (*c.weight) needed.push_back(c.weight);
    if (std::any_of(needed.begin(), needed.end(), [&](const std::string& v) { return lung.text(i, v).empty(); }))
      continue;
    Subject s{lung.number(i, "time"), *c.weight ? lung.number(i, c.weight) : 1.0, lung.number(i, "status") == 2,
              *c.strata ? static_cast<int>(lung.number(i, c.strata)) : 0, {}};
    for (const std::string& v : c.covariates) s.x.push_back(lung.number(i, v));
    out.push_back(s);
  }
  return out;
}

struct Death {
  double time, weight, g;
  std::vector<double> s;  // scaled residual
};

struct Expected {
  std::vector<std::vector<double>> rows;  // per covariate: rho, chi2, p, t, p(t)
  double global_chi2, global_p;
  std::vector<Death> deaths;
};

// Solves A y = b (A symmetric positive definite, small) by elimination.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k)
    for (size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  for (size_t k = n; k-- > 0;) {
    for (size_t j = k + 1; j < n; ++j) b[k] -= a[k][j] * b[j];
    b[k] /= a[k][k];
  }
  return b;
}

// The upper tail of chi-square with 1 DF.
double chi2_1_tail(double x) { return std::erfc(std::sqrt(x / 2)); }

// The chi-square tail with n DF in closed form: for even n
// exp(-y) sum_{k<n/2} y^k / k!, for odd n erfc(sqrt y) plus
// exp(-y) sum_{k<(n-1)/2} y^(k+1/2) / Gamma(k+3/2), y = x/2.
double chi2_tail(double x, int n) {
  const double y = x / 2;
  double sum = n % 2 == 0 ? 0 : std::erfc(std::sqrt(y));
  for (int k = 0; k < n / 2; ++k) {
    const double power = n % 2 == 0 ? k : k + 0.5;
    sum += std::exp(-y + power * std::log(y) - std::lgamma(power + 1));
  }
  return sum;
}

// P(|T| > |t|) for Student's t with df degrees of freedom (the upper tail
// of F(1, df) at t^2): Simpson's rule on the density over [|t|, |t| + 400],
// beyond which the tail is far below the tolerance for the df used here.
double t_two_sided(double t, double df) {
  const double c = std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2)) / std::sqrt(df * M_PI);
  const double a = std::fabs(t), b = a + 400;
  const int n = 400000;
  const double h = (b - a) / n;
  double sum = 0;
  for (int k = 0; k <= n; ++k) {
    const double x = a + k * h;
    const double f = c * std::pow(1 + x * x / df, -(df + 1) / 2);
    sum += f * (k == 0 || k == n ? 1 : (k % 2 ? 4 : 2));
  }
  return 2 * sum * h / 3;
}

Expected reference(const ZphCase& c, const std::vector<double>& beta, const std::vector<std::vector<double>>& v) {
  const std::vector<Subject> subjects = read_subjects(c);
  const size_t p = beta.size();
  std::map<double, double> deaths_at;  // all strata: weighted deaths per time
  double d_total = 0;
  for (const Subject& s : subjects)
    if (s.death) {
      deaths_at[s.time] += s.weight;
      d_total += s.weight;
    }
  // g per time.
  std::map<double, double> g;
  double used = 0, survival = 1;
  for (const auto& [t, d] : deaths_at) {
    if (c.g == Transform::kIdentity) g[t] = t;
    if (c.g == Transform::kLog) g[t] = std::log(t);
    if (c.g == Transform::kRank) {
      const double k = std::floor(d);
      g[t] = k >= 1 ? (k * used + k * (k + 1) / 2) / d : 0;
      used += k;
    }
    if (c.g == Transform::kKm) {
      double at_risk = 0;
      for (const Subject& s : subjects)
        if (s.time >= t) at_risk += s.weight;
      survival *= 1 - d / at_risk;
      g[t] = 1 - survival;
    }
  }
  Expected e;
  for (const Subject& s : subjects) {
    if (!s.death) continue;
    std::vector<double> mean(p, 0.0);
    double s0 = 0, e0 = 0, n = 0;
    std::vector<double> s1(p, 0.0), e1(p, 0.0);
    for (const Subject& o : subjects) {
      if (o.stratum != s.stratum || o.time < s.time) continue;
      double eta = 0;
      for (size_t j = 0; j < p; ++j) eta += beta[j] * o.x[j];
      const double r = o.weight * std::exp(eta);
      s0 += r;
      for (size_t j = 0; j < p; ++j) s1[j] += r * o.x[j];
      if (o.death && o.time == s.time) {
        n += 1;
        e0 += r;
        for (size_t j = 0; j < p; ++j) e1[j] += r * o.x[j];
      }
    }
    const bool efron = std::string(c.ties) == "efron";
    const int steps = efron ? static_cast<int>(n) : 1;
    for (int k = 0; k < steps; ++k) {
      const double f = efron ? k / n : 0;
      for (size_t j = 0; j < p; ++j) mean[j] += (s1[j] - f * e1[j]) / (s0 - f * e0) / steps;
    }
    Death death{s.time, s.weight, g[s.time], std::vector<double>(p, 0.0)};
    for (size_t i = 0; i < p; ++i)
      for (size_t j = 0; j < p; ++j) death.s[i] += d_total * v[i][j] * (s.x[j] - mean[j]);
    e.deaths.push_back(death);
  }
  double w = 0, a1 = 0, a2 = 0;
  for (const auto& [t, d] : deaths_at) {
    a1 += d * g[t];
    a2 += d * g[t] * g[t];
  }
  for (const Death& d : e.deaths) w += d.weight;
  const double gbar = a1 / w, m = a2 - w * gbar * gbar;
  std::vector<double> k(p, 0.0);
  for (size_t j = 0; j < p; ++j) {
    double sum = 0, squares = 0;
    for (const Death& d : e.deaths) {
      k[j] += d.weight * d.s[j] * (d.g - gbar);
      sum += d.weight * d.s[j];
      squares += d.weight * d.s[j] * d.s[j];
    }
    const double rho = k[j] / std::sqrt(m * (squares - sum * sum / w));
    const double chi2 = k[j] * k[j] / (w * v[j][j] * m);
    const double t = rho * std::sqrt((w - 2) / (1 - rho * rho));
    e.rows.push_back({rho, chi2, chi2_1_tail(chi2), t, t_two_sided(t, w - 2)});
  }
  const std::vector<double> y = solve(v, k);
  double q = 0;
  for (size_t j = 0; j < p; ++j) q += k[j] * y[j];
  e.global_chi2 = q / (w * m);
  e.global_p = chi2_tail(e.global_chi2, static_cast<int>(p));
  return e;
}

double relative(double value, double reference) {
  return std::fabs(value - reference) / std::max(std::fabs(reference), 1e-300);
}

class ZphProgramTest : public ::testing::Test {
 protected:
  ZphProgramTest() { std::filesystem::copy_file(test_data("lung.csv"), folder_.file("lung.csv")); }
  // A run whose tables folder holds only its own tables.
  TolmaRun run(const std::string& program) {
    std::filesystem::remove_all(folder_.file("tables"));
    return run_tolma_program(folder_, program);
  }
  ScratchFolder folder_;
};

TEST_F(ZphProgramTest, StatisticsAndResidualsAreTheDefinitionsAtTheFit) {
  const std::vector<std::string> four = {"age", "sex", "ph_ecog", "wt_loss"};
  const std::vector<ZphCase> cases = {
      {"rank, breslow", "breslow", "rank", "", "", Transform::kRank, four},
      {"identity, efron", "efron", "identity", "", "", Transform::kIdentity, four},
      {"km pooled over strata", "breslow", "km", "sex", "", Transform::kKm, {"age", "ph_ecog", "wt_loss"}},
      {"rank pooled over strata", "efron", "rank", "sex", "", Transform::kRank, {"age", "ph_ecog"}},
      {"log with weights", "efron", "log", "", "pat_karno", Transform::kLog, four},
  };
  for (const ZphCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string covariates;
    for (const std::string& v : c.covariates) covariates += " " + v;
    const std::string program =
        std::string("proc tolma data=lung outest=est covout zph(global transform=") + c.transform +
        ");\n model time*status(1) =" + covariates + " / ties=" + c.ties + " gconv=1e-16;\n" +
        (*c.strata ? std::string(" strata ") + c.strata + ";\n" : "") +
        (*c.weight ? std::string(" weight ") + c.weight + ";\n" : "") + "run;\n";
    const TolmaRun r = run(program);
    ASSERT_EQ(r.status, 0) << r.log;
    const Table est = read_table(folder_.file("EST.csv"));
    const size_t p = c.covariates.size();
    std::vector<double> beta(p);
    std::vector<std::vector<double>> v(p, std::vector<double>(p));
    for (size_t j = 0; j < p; ++j) {
      beta[j] = est.number(0, c.covariates[j]);
      for (size_t k = 0; k < p; ++k) v[j][k] = est.number(1 + j, c.covariates[k]);
    }
    const Expected e = reference(c, beta, v);

    const Table test = r.table("zphTest");
    ASSERT_EQ(test.rows.size(), p + 1);
    static const char* kStatistics[] = {"Correlation", "ChiSquare", "pValue", "tValue", "Probt"};
    for (size_t j = 0; j < p; ++j) {
      EXPECT_EQ(test.text(j, "Predictor"), c.covariates[j]);
      for (int k = 0; k < 5; ++k)
        EXPECT_LT(relative(test.number(j, kStatistics[k]), e.rows[j][k]), 1e-6)
            << c.covariates[j] << " " << kStatistics[k] << " " << test.number(j, kStatistics[k]) << " "
            << e.rows[j][k];
    }
    EXPECT_EQ(test.text(p, "Predictor"), "_Global_");
    EXPECT_LT(relative(test.number(p, "ChiSquare"), e.global_chi2), 1e-6);
    EXPECT_LT(relative(test.number(p, "pValue"), e.global_p), 1e-6) << test.number(p, "pValue") << " " << e.global_p << " " << e.global_chi2;

    // The residual rows: one per death, ascending transformed time; the
    // column of each parameter is its scaled residual plus its estimate.
    const Table residuals = r.table("zphPhantom");
    ASSERT_EQ(residuals.rows.size(), e.deaths.size());
    std::vector<Death> deaths = e.deaths;
    std::stable_sort(deaths.begin(), deaths.end(), [](const Death& a, const Death& b) { return a.g < b.g; });
    const char* g_column = c.g == Transform::kRank ? "Rank" : c.g == Transform::kKm ? "KM" : c.g == Transform::kLog ? "logTime" : nullptr;
    EXPECT_EQ(residuals.columns.size(), 1 + p + (g_column != nullptr));
    // Rows of equal g may come in another order: compare each row with
    // the reference death of the same g and time whose residual is nearest.
    for (size_t i = 0; i < deaths.size(); ++i) {
      EXPECT_EQ(residuals.number(i, "time"), deaths[i].time);
      if (g_column != nullptr) {
        EXPECT_LT(relative(residuals.number(i, g_column), deaths[i].g), 1e-12);
      }
      double best = 1e300;
      for (size_t k = 0; k < deaths.size(); ++k) {
        if (deaths[k].time != deaths[i].time) continue;
        double worst = 0;
        for (size_t j = 0; j < p; ++j)
          worst = std::max(worst, relative(residuals.number(i, c.covariates[j]) - beta[j], deaths[k].s[j]));
        best = std::min(best, worst);
      }
      EXPECT_LT(best, 1e-6) << "row " << i;
    }
  }
}

// What the test leaves out or shows as missing: a fit that did not
// converge, a parameter the fit did not estimate (y = 2x), a single event
// time (no spread of g), and NOTEST.
TEST_F(ZphProgramTest, UnusableStatisticsAreMissingAndUnconvergedFitsAreNotTested) {
  folder_.write("alias.csv", "time,status,x,y\n2,1,1,2\n3,1,2,4\n5,1,0,0\n7,0,3,6\n8,1,1,2\n9,0,2,4\n10,1,0,0\n");
  folder_.write("one.csv", "time,status,x\n5,1,1\n5,1,2\n5,1,0\n7,0,3\n8,0,1\n9,0,2\n");

  TolmaRun r = run("proc tolma data=lung zph(global); model time*status(1) = age sex / maxiter=1; run;");
  EXPECT_NE(r.log.find("NOTE: ZPH is not computed: the fit did not converge."), std::string::npos) << r.log;
  EXPECT_FALSE(r.has_table("zphTest"));
  EXPECT_FALSE(r.has_table("zphPhantom"));

  r = run("proc tolma data=alias zph(global transform=identity); model time*status(0) = x y; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  Table test = r.table("zphTest");
  ASSERT_EQ(test.rows.size(), 3u);
  EXPECT_EQ(test.text(0, "Transform"), "IDENTITY");
  EXPECT_NE(test.text(0, "ChiSquare"), ".");
  for (const char* column : {"Correlation", "ChiSquare", "pValue", "tValue", "Probt"}) EXPECT_EQ(test.text(1, column), ".");
  // The global test has the one estimated parameter's DF: it is its test.
  EXPECT_DOUBLE_EQ(test.number(2, "ChiSquare"), test.number(0, "ChiSquare"));
  EXPECT_DOUBLE_EQ(test.number(2, "pValue"), test.number(0, "pValue"));
  // The unestimated parameter's column holds its estimate; no g column.
  const Table residuals = r.table("zphPhantom");
  EXPECT_EQ(residuals.columns, (std::vector<std::string>{"time", "x", "y"}));
  EXPECT_EQ(residuals.rows.size(), 5u);

  r = run("proc tolma data=one zph(global); model time*status(0) = x; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  test = r.table("zphTest");
  ASSERT_EQ(test.rows.size(), 2u);
  for (size_t row = 0; row < 2; ++row)
    for (const char* column : {"Correlation", "ChiSquare", "pValue", "tValue", "Probt"})
      EXPECT_EQ(test.text(row, column), ".") << row << column;

  // NOTEST still writes the residuals: one row per event (the three tied
  // ones share a mid-rank) into the OUT= data set.
  r = run("proc tolma data=one zph(global notest out=residuals); model time*status(0) = x; run;");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_FALSE(r.has_table("zphTest"));
  EXPECT_TRUE(r.has_table("zphPhantom"));
  const Table out = read_table(folder_.file("RESIDUALS.csv"));
  EXPECT_EQ(out.columns, (std::vector<std::string>{"time", "x", "Rank"}));
  ASSERT_EQ(out.rows.size(), 3u);
  for (size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(out.number(row, "time"), 5);
    EXPECT_EQ(out.number(row, "Rank"), 2);
  }

  // A fit that did not converge copies nothing: no data set is written.
  std::filesystem::remove(folder_.file("RESIDUALS.csv"));
  r = run("proc tolma data=lung zph(out=residuals); model time*status(1) = age sex / maxiter=1; run;");
  EXPECT_FALSE(std::filesystem::exists(folder_.file("RESIDUALS.csv"))) << r.log;
}

}  // namespace

// OUT= over BY groups whose selected models differ (forward selection on
// lung by sex: ph_ecog, age, ph_karno for men; ph_ecog, wt_loss, age for
// women): the data set carries the BY variable and takes its variables from
// the first group; a parameter that only a later group selected is not
// copied, with a warning, and one a later group did not select is missing
// in its rows.
TEST_F(ZphProgramTest, OutDataSetOverByGroupsKeepsTheFirstGroupsVariables) {
  const Table lung = read_table(test_data("lung.csv"));
  std::string csv;
  for (const std::string& name : lung.columns) csv += (csv.empty() ? "" : ",") + name;
  csv += "\n";
  for (const char* sex : {"1", "2"})
    for (size_t i = 0; i < lung.rows.size(); ++i) {
      if (lung.text(i, "sex") != sex) continue;
      for (size_t j = 0; j < lung.columns.size(); ++j) csv += (j > 0 ? "," : "") + lung.rows[i][j];
      csv += "\n";
    }
  folder_.write("lung_by_sex.csv", csv);
  const TolmaRun r = run(
      "proc tolma data=lung_by_sex zph(notest noplot out=residuals) noprint;\n by sex;\n"
      " model time*status(1) = age ph_ecog ph_karno wt_loss meal_cal / selection=forward slentry=0.3;\nrun;\n");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("WARNING: the column wt_loss is not copied to the data set WORK.RESIDUALS: its variables were set by its "
                       "first BY group"), std::string::npos)
      << r.log;
  const Table out = read_table(folder_.file("RESIDUALS.csv"));
  EXPECT_EQ(out.columns, (std::vector<std::string>{"sex", "time", "age", "ph_ecog", "ph_karno", "Rank"}));
  const Table residuals = r.table("zphPhantom");
  const Table later = r.table("zphPhantom_2");
  ASSERT_EQ(out.rows.size(), residuals.rows.size() + later.rows.size());
  for (size_t i = 0; i < out.rows.size(); ++i) {
    const bool first = i < residuals.rows.size();
    const Table& group = first ? residuals : later;
    const size_t k = first ? i : i - residuals.rows.size();
    EXPECT_EQ(out.text(i, "sex"), first ? "1" : "2");
    for (const char* column : {"time", "age", "ph_ecog", "Rank"}) EXPECT_EQ(out.text(i, column), group.text(k, column));
    EXPECT_EQ(out.text(i, "ph_karno"), first ? group.text(k, "ph_karno") : ".");
  }

  // A parameter named like a BY variable leaves its column to the BY
  // variable, with one warning for the step.
  const TolmaRun named = run(
      "proc tolma data=lung_by_sex zph(notest noplot out=residuals) noprint;\n by sex;\n"
      " model time*status(1) = age sex;\nrun;\n");
  EXPECT_EQ(named.status, 1) << named.log;
  const std::string warning = "the column sex is not copied to the data set WORK.RESIDUALS: a BY variable has its name";
  const size_t first_warning = named.log.find(warning);
  EXPECT_NE(first_warning, std::string::npos) << named.log;
  EXPECT_EQ(named.log.find(warning, first_warning + 1), std::string::npos) << named.log;
  const Table by_named = read_table(folder_.file("RESIDUALS.csv"));
  EXPECT_EQ(by_named.columns, (std::vector<std::string>{"sex", "time", "age", "Rank"}));
  EXPECT_EQ(by_named.text(by_named.rows.size() - 1, "sex"), "2");
}
