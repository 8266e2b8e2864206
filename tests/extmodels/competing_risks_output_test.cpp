// BASELINE and OUTPUT under EVENTCODE= through tolma, on pbc_cr
// (tests/data/pbc_cr.csv), against the independent computations of
// fine_gray_reference.h and cif_reference.h at the printed estimates:
//   - the cumulative incidence of covariate sets and of the reference set
//     (the means) equals 1 - exp(-exp(x'b) Lambda0(t)), at every event time
//     and at TIMELIST= times;
//   - the resampled standard error equals, within Monte Carlo error, the
//     root of the sum of the squared influences, and a SEED= repeats it;
//     on generated data where the censoring survival is small and
//     uncertain, the influences' censoring term shows in it;
//   - OUTPUT's score residuals equal the independent ones (and sum to the
//     score at the estimates, 0), its Schoenfeld residuals are x - xbar at
//     the event's time, its CIF the curve at the observation's own time;
//   - observations the fit did not use, and a fit that did not converge,
//     get only the statistics their values and the fit allow.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/tolma_program.h"
#include "tests/extmodels/cif_reference.h"
#include "tests/extmodels/fine_gray_reference.h"

namespace {

constexpr double kRelative = 1e-6;

// Data where the estimated censoring survival G matters to the curve's
// error: 200 competing events before time 0.5, 150 censorings between 0.5
// and 1 and 60 events of the cause between 1 and 2, with x ~ N(0, 1) and z
// 0 or 1, from a fixed stream. At the late event times G is small and
// uncertain, and the influences' censoring term moves the standard error
// by up to 16%.
std::string late_events_csv() {
  std::mt19937 bits(20261218);
  const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * ((bits() + 0.5) / 4294967296.0); };
  std::string csv = "time,status,x,z\n";
  const auto add = [&](int count, double lo, double hi, int status) {
    for (int i = 0; i < count; ++i) {
      const double t = uniform(lo, hi);
      const double x = std::sqrt(-2 * std::log(uniform(0, 1))) * std::cos(2 * M_PI * uniform(0, 1));
      const int z = uniform(0, 1) < 0.5 ? 0 : 1;
      csv += std::to_string(t) + "," + std::to_string(status) + "," + std::to_string(x) + "," +
             std::to_string(z) + "\n";
    }
  };
  add(200, 0.0, 0.5, 2);
  add(150, 0.5, 1.0, 0);
  add(60, 1.0, 2.0, 1);
  return csv;
}

double root_sum_of_squares(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v * v;
  return std::sqrt(sum);
}

class CompetingRisksOutputTest : public ::testing::Test {
 protected:
  CompetingRisksOutputTest() { std::filesystem::copy_file(test_data("pbc_cr.csv"), folder_.file("pbc_cr.csv")); }

  TolmaRun run(const std::string& program) {
    TolmaRun r = run_tolma_program(folder_, program);
    EXPECT_EQ(r.status, 0) << r.log;
    return r;
  }
  // An output data set (its file takes the upper-cased name).
  Table data(const std::string& name) const { return read_table(folder_.file(name + ".csv")); }

  static std::vector<double> estimates(const TolmaRun& r) {
    const Table table = r.table("ParameterEstimates");
    std::vector<double> beta;
    for (size_t j = 0; j < table.rows.size(); ++j) beta.push_back(table.number(j, "Estimate"));
    return beta;
  }

  // pbc_cr's subjects with the cause `event` (0 censored, the other code
  // competing), age and bili.
  static std::vector<CompetingSubject> subjects(double event) {
    return read_competing_subjects(test_data("pbc_cr.csv"), "time", "status", event, {0}, {"age", "bili"});
  }

  static double incidence(const std::vector<CompetingSubject>& s, const std::vector<double>& beta,
                          const std::vector<double>& x, double t) {
    const double hazard = baseline_cumulative_hazard(s, beta, {t})[0];
    return 1 - std::exp(-std::exp(beta[0] * x[0] + beta[1] * x[1]) * hazard);
  }

  ScratchFolder folder_;
};

TEST_F(CompetingRisksOutputTest, CumulativeIncidenceIsTheClosedFormAtThePrintedEstimates) {
  folder_.write("sets.csv", "age,bili\n40,1.2\n60,8\n");
  const TolmaRun r = run(
      "proc tolma data=pbc_cr; model time*status(0) = age bili / eventcode=2;"
      " baseline covariates=sets out=curves cif; run;"
      "proc tolma data=pbc_cr; model time*status(0) = age bili / eventcode=2;"
      " baseline out=listed cif timelist=0.5 1000 4000 9000; run;");
  const std::vector<double> beta = estimates(r);
  const std::vector<CompetingSubject> s = subjects(2);
  const Table curves = data("CURVES");
  ASSERT_GT(curves.rows.size(), 100u);
  for (size_t i = 0; i < curves.rows.size(); i += 7) {
    const std::vector<double> x{curves.number(i, "age"), curves.number(i, "bili")};
    const double t = curves.number(i, "time");
    EXPECT_NEAR(curves.number(i, "CIF"), incidence(s, beta, x, t), kRelative) << "row " << i;
  }
  // The reference set is the means of the subjects used; the TIMELIST=
  // times carry the curve of the latest event time before them, 0 before
  // the first, none past the largest time.
  double age = 0, bili = 0;
  for (const CompetingSubject& c : s) {
    age += c.x[0] / s.size();
    bili += c.x[1] / s.size();
  }
  const Table listed = data("LISTED");
  ASSERT_EQ(listed.rows.size(), 3u);
  const double times[] = {0.5, 1000, 4000};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(listed.number(i, "time"), times[i], 0);
    EXPECT_NEAR(listed.number(i, "age"), age, 1e-9);
    EXPECT_NEAR(listed.number(i, "CIF"), incidence(s, beta, {age, bili}, times[i]), kRelative) << times[i];
  }
}

// With NORMALSAMPLE= draws the standard error's relative Monte Carlo error is
// about 1 / sqrt(2 NORMALSAMPLE), 1.6% at 2000: a tolerance of 6% is four of them.
TEST_F(CompetingRisksOutputTest, ResampledStandardErrorsMatchTheInfluencesAndRepeatWithASeed) {
  folder_.write("sets.csv", "age,bili\n50,3\n");
  const std::string program =
      "proc tolma data=pbc_cr; model time*status(0) = age bili / eventcode=1;"
      " baseline covariates=sets out=limits cif stdcif= lowercif= uppercif= cltype=linear normalsample=2000 seed=";
  const TolmaRun r = run(program + "17; run;");
  const Table limits = data("LIMITS");
  run(program + "17; run;");
  const Table again = data("LIMITS");
  run(program + "18; run;");
  const Table other = data("LIMITS");

  const std::vector<double> beta = estimates(r);
  const std::vector<CompetingSubject> s = subjects(1);
  ASSERT_EQ(limits.rows.size(), again.rows.size());
  int checked = 0, differ = 0;
  for (size_t i = 1; i < limits.rows.size(); ++i) {
    const double t = limits.number(i, "time"), cif = limits.number(i, "CIF");
    const std::vector<double> influences = cumulative_incidence_influences(s, beta, {50, 3}, t);
    double sum = 0;
    for (double v : influences) sum += v * v;
    const double expected = (1 - cif) * std::sqrt(sum);
    const double se = limits.number(i, "StdErrCIF");
    EXPECT_NEAR(se, expected, 0.06 * expected) << "time " << t;
    EXPECT_EQ(limits.text(i, "StdErrCIF"), again.text(i, "StdErrCIF"));
    differ += limits.text(i, "StdErrCIF") != other.text(i, "StdErrCIF") ? 1 : 0;
    const double z = 1.959963984540054;
    EXPECT_NEAR(limits.number(i, "LowerCIF"), cif - z * se, 1e-9);
    EXPECT_NEAR(limits.number(i, "UpperCIF"), cif + z * se, 1e-9);
    ++checked;
  }
  EXPECT_GT(checked, 10);
  EXPECT_EQ(differ, checked);
}

// Where leaving the censoring term out of the influences would move the
// standard error by more than 8%, the resampled one (20,000 draws: a
// relative Monte Carlo error of 0.5%) lies within 3% of the one with it.
TEST_F(CompetingRisksOutputTest, ResampledStandardErrorsCarryTheCensoringSurvivalsTerm) {
  folder_.write("late.csv", late_events_csv());
  folder_.write("origin.csv", "x,z\n0,0\n");
  const TolmaRun r = run(
      "proc tolma data=late; model time*status(0) = x z / eventcode=1 gconv=1e-16;"
      " baseline covariates=origin out=limits cif stdcif= cltype=linear normalsample=20000 seed=5; run;");
  const std::vector<double> beta = estimates(r);
  const std::vector<CompetingSubject> s =
      read_competing_subjects(folder_.file("late.csv"), "time", "status", 1, {0}, {"x", "z"});
  const Table limits = data("LIMITS");
  int checked = 0;
  for (size_t i = 0; i < limits.rows.size(); ++i) {
    const double t = limits.number(i, "time");
    // The term matters only where G is small, after the censorings.
    if (t < 1.5) continue;
    const double survival = 1 - limits.number(i, "CIF");
    const double with_term = survival * root_sum_of_squares(cumulative_incidence_influences(s, beta, {0, 0}, t));
    const double without =
        survival * root_sum_of_squares(cumulative_incidence_influences(s, beta, {0, 0}, t, CensoringTerm::kLeftOut));
    if (std::fabs(without - with_term) < 0.08 * with_term) continue;
    EXPECT_NEAR(limits.number(i, "StdErrCIF"), with_term, 0.03 * with_term) << "time " << t;
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

TEST_F(CompetingRisksOutputTest, OutputStatisticsEqualTheIndependentResiduals) {
  const TolmaRun r = run(
      "proc tolma data=pbc_cr; model time*status(0) = age bili / eventcode=2 gconv=1e-16;"
      " output out=stats xbeta=xb ressco=sc_age sc_bili ressch=sch_age sch_bili cif=cif; run;");
  const std::vector<double> beta = estimates(r);
  const std::vector<CompetingSubject> s = subjects(2);
  const std::vector<std::vector<double>> residuals = competing_score_residuals(s, beta);
  const Table stats = data("STATS");
  ASSERT_EQ(stats.rows.size(), s.size());
  double sum_age = 0, sum_bili = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE("observation " + std::to_string(i + 1));
    EXPECT_NEAR(stats.number(i, "xb"), beta[0] * s[i].x[0] + beta[1] * s[i].x[1], 1e-9);
    EXPECT_NEAR(stats.number(i, "sc_age"), residuals[i][0], 1e-6 * (1 + std::fabs(residuals[i][0])));
    EXPECT_NEAR(stats.number(i, "sc_bili"), residuals[i][1], 1e-6 * (1 + std::fabs(residuals[i][1])));
    EXPECT_NEAR(stats.number(i, "cif"), incidence(s, beta, s[i].x, s[i].time), kRelative);
    sum_age += stats.number(i, "sc_age");
    sum_bili += stats.number(i, "sc_bili");
    if (s[i].cause != 1) {
      EXPECT_EQ(stats.text(i, "sch_age"), ".");
      continue;
    }
    const std::vector<double> mean = risk_set_mean(s, beta, s[i].time);
    EXPECT_NEAR(stats.number(i, "sch_age"), s[i].x[0] - mean[0], 1e-9);
    EXPECT_NEAR(stats.number(i, "sch_bili"), s[i].x[1] - mean[1], 1e-9);
  }
  // The score residuals sum to the score at the estimates, 0 after a fit
  // to GCONV=1e-16.
  EXPECT_NEAR(sum_age, 0, 1e-6);
  EXPECT_NEAR(sum_bili, 0, 1e-6);
}

// Five subjects worked by hand, one binary covariate x (r = e^b):
//   A t=1 cause x=1 | B t=2 competing x=0 | C t=3 censored x=1 |
//   D t=4 cause x=0 | E t=5 censored x=1.
// The censoring survival G is 1 up to 3, 2/3 from 3 (C of the three at
// risk) and 0 at 5. The risk set of t=1 is everyone (S0 = 3r + 2, xbar1 =
// 3r/S0); that of t=4 holds D, E and B with weight G(4)/G(2) = 2/3 (S0 = r
// + 5/3, xbar4 = r/S0). The score (1 - xbar1) - xbar4 is 0 at r^2 = 10/9.
// With dL1 = 1/(3r + 2) and dL4 = 1/(r + 5/3) the subjects' event terms
// less their compensators are
//   A (1 - xbar1) - r (1 - xbar1) dL1   B xbar1 dL1 + (2/3) xbar4 dL4
//   C -r (1 - xbar1) dL1                D -xbar4 + xbar1 dL1 + xbar4 dL4
//   E -r (1 - xbar1) dL1 - r (1 - xbar4) dL4,
// and the estimated G adds its term through the one censoring time that a
// competing event precedes, u = 3 (n = 3 at risk, c = 1 censored): with
// Q = (2/3)(0 - xbar4) dL4, the competing part of t=4 that G(4) scales, C
// gets Q/3 - Q/9 and D and E, at risk at 3, -Q/9 each. The robust variance
// is V^2 sum U_i^2, V = 1 / (xbar1 (1 - xbar1) + xbar4 (1 - xbar4)).
TEST_F(CompetingRisksOutputTest, ScoreResidualsOfAFixtureWorkedByHand) {
  folder_.write("five.csv", "time,status,x\n1,1,1\n2,2,0\n3,0,1\n4,1,0\n5,0,1\n");
  const TolmaRun r = run(
      "proc tolma data=five; model time*status(0) = x / eventcode=1 gconv=1e-16;"
      " output out=five_stats ressco=score ressch=sch; run;");
  const double b = 0.5 * std::log(10.0 / 9.0), e = std::exp(b);
  EXPECT_NEAR(estimates(r)[0], b, 1e-12);
  const double dl1 = 1 / (3 * e + 2), dl4 = 1 / (e + 5.0 / 3), xbar1 = 3 * e * dl1, xbar4 = e * dl4;
  const double q = (2.0 / 3) * (0 - xbar4) * dl4;
  const double expected[] = {(1 - xbar1) - e * (1 - xbar1) * dl1,
                             xbar1 * dl1 + (2.0 / 3) * xbar4 * dl4,
                             -e * (1 - xbar1) * dl1 + q / 3 - q / 9,
                             -xbar4 + xbar1 * dl1 + xbar4 * dl4 - q / 9,
                             -e * (1 - xbar1) * dl1 - e * (1 - xbar4) * dl4 - q / 9};
  const Table stats = data("FIVE_STATS");
  ASSERT_EQ(stats.rows.size(), 5u);
  double sum = 0, squares = 0;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(stats.number(i, "score"), expected[i], 1e-12) << "subject " << "ABCDE"[i];
    sum += stats.number(i, "score");
    squares += expected[i] * expected[i];
  }
  EXPECT_NEAR(sum, 0, 1e-12);
  EXPECT_NEAR(stats.number(0, "sch"), 1 - xbar1, 1e-12);
  EXPECT_NEAR(stats.number(3, "sch"), 0 - xbar4, 1e-12);
  for (size_t i : {1, 2, 4}) EXPECT_EQ(stats.text(i, "sch"), ".");
  const double v = 1 / (xbar1 * (1 - xbar1) + xbar4 * (1 - xbar4));
  EXPECT_NEAR(r.table("ParameterEstimates").number(0, "StdErr"), v * std::sqrt(squares), 1e-12);

  // ORDER=SORTED lists the subjects by descending time, each with its own
  // residual.
  run("proc tolma data=five; model time*status(0) = x / eventcode=1 gconv=1e-16;"
      " output out=five_sorted ressco=score / order=sorted; run;");
  const Table sorted = data("FIVE_SORTED");
  ASSERT_EQ(sorted.rows.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sorted.number(i, "time"), 5.0 - i);
    EXPECT_NEAR(sorted.number(i, "score"), expected[4 - i], 1e-12) << "subject " << "EDCBA"[i];
  }
}

// An observation the fit did not use gets XBETA, STDXBETA and CIF when its
// values allow them (a missing status), nothing when a covariate is
// missing. After a fit that did not converge OUTPUT gives XBETA and
// STDXBETA only, and BASELINE no curve.
TEST_F(CompetingRisksOutputTest, UnusedObservationsAndUnconvergedFitsGiveOnlyWhatTheirValuesAllow) {
  const Table pbc = read_table(test_data("pbc_cr.csv"));
  std::string csv = "time,status,age,bili\n";
  for (size_t i = 0; i < pbc.rows.size(); ++i)
    csv += pbc.text(i, "time") + "," + (i == 0 ? std::string(".") : pbc.text(i, "status")) + "," +
           pbc.text(i, "age") + "," + (i == 1 ? std::string(".") : pbc.text(i, "bili")) + "\n";
  folder_.write("holes.csv", csv);
  const std::string statements =
      " output out=stats xbeta=xb stdxbeta=sxb ressco=sc_age sc_bili cif=cif; baseline out=curves cif=cif; run;";
  run("proc tolma data=holes; model time*status(0) = age bili / eventcode=2;" + statements);
  const Table used = data("STATS");
  ASSERT_EQ(used.rows.size(), 312u);
  EXPECT_NE(used.text(0, "xb"), ".");
  EXPECT_NE(used.text(0, "sxb"), ".");
  EXPECT_NE(used.text(0, "cif"), ".");
  EXPECT_EQ(used.text(0, "sc_age"), ".");
  for (const char* column : {"xb", "sxb", "cif", "sc_age"}) EXPECT_EQ(used.text(1, column), ".") << column;
  EXPECT_NE(used.text(2, "sc_age"), ".");
  EXPECT_GT(data("CURVES").rows.size(), 100u);

  const TolmaRun stopped = run_tolma_program(folder_, "proc tolma data=holes; model time*status(0) = age bili /"
                                                      " eventcode=2 maxiter=1;" + statements);
  EXPECT_EQ(stopped.status, 1) << stopped.log;
  const Table unconverged = data("STATS");
  ASSERT_EQ(unconverged.rows.size(), 312u);
  EXPECT_NE(unconverged.text(2, "xb"), ".");
  EXPECT_EQ(unconverged.text(2, "cif"), ".");
  EXPECT_EQ(unconverged.text(2, "sc_age"), ".");
  EXPECT_EQ(data("CURVES").rows.size(), 0u);
}

}  // namespace
