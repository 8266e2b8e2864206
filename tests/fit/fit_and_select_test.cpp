// fit_and_select on small data sets: properties that hold whatever the
// data (copies under FREQ, a constant added to a covariate, no ties), the
// score test of one binary covariate against the log-rank statistic worked
// out by hand, and the fits that cannot converge or estimate everything.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "fit/newton_raphson.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

// The -1 defaults stand for a fit that never ran: if preparation fails inside fit(), its ASSERT
// leaves only the callback, and the test still receives this struct with empty vectors and a
// result that no test accepts as 0.
struct Fit {
  int32_t result = -1;
  std::vector<double> beta, standard_errors;
  std::string swept;
  double loglik = 0, null_loglik = 0, score = 0;
  int32_t score_df = 0, fit_status = -1;
};

class FitAndSelectTest : public RiskSetFixture {
 protected:
  // Writes the CSV as data set `trial`, prepares it with the given statements and fits it inside
  // the callback, copying what the tests compare out of the state there. `model` carries
  // everything after the PROC statement, so a FREQ statement goes in it too.
  Fit fit(const std::string& csv, const std::string& model, int32_t* completion_code = nullptr) {
    write_data("trial", csv);
    Fit out;
    const int32_t code = prepare("tolma data=trial noprint; " + model, [&](ProcedureState& state, int32_t prepared) {
      ASSERT_EQ(prepared, 0);
      // The evaluator must be the one for the TIES= the statements asked for: 2 selects EFRON, any
      // other value BRESLOW.
      out.result =
          fit_and_select(&state, state.settings.ties == 2 ? &evaluate_efron_newton : &evaluate_breslow_newton, nullptr, 0);
      const int32_t p = state.data.param_count;
      out.beta.assign(state.fit.beta, state.fit.beta + p);
      // The covariance is a packed triangle, so the variance of parameter j is found through
      // packed_diagonal_index, not at j * (p + 1).
      for (int32_t j = 0; j < p; ++j)
        out.standard_errors.push_back(std::sqrt(state.fit.covariance[packed_diagonal_index(j)]));
      // One character per parameter in model order, '1' where it was estimated, so a test can
      // compare the whole pattern with a string such as "110".
      out.swept.assign(state.fit.sweep_status, state.fit.sweep_status + p);
      out.loglik = state.fit.log_likelihood;
      out.null_loglik = state.fit.null_log_likelihood;
      out.score = state.fit.global_score;
      out.score_df = state.fit.global_score_df;
      out.fit_status = state.fit.fit_status;
    });
    // This is the step's completion code as prepare() returns it, separate from `result`, the
    // outcome of the iterations.
    if (completion_code != nullptr) *completion_code = code;
    return out;
  }
};

// 16 subjects with tied times, two covariates.
const char* const kTrial =
    "time,status,x,z,f\n"
    "2,1,1,0.5,2\n3,1,0,1.2,1\n3,1,1,-0.3,3\n4,0,0,0.8,1\n5,1,1,0.1,1\n5,0,0,-1.1,2\n6,1,0,0.4,1\n7,1,1,1.6,1\n"
    "7,1,0,-0.2,1\n8,0,1,0.9,2\n9,1,0,0.3,1\n10,1,1,-0.7,1\n11,0,0,1.1,1\n12,1,0,-0.5,3\n13,1,1,0.2,1\n14,0,0,0.6,1\n";

// The data set with every row repeated FREQ times and no FREQ column.
std::string expand_freq(const std::string& csv) {
  // The count must be the last column, since the row is cut at its last comma: "2,1,1,0.5,2"
  // becomes two rows "2,1,1,0.5".
  std::istringstream in(csv);
  std::string line, out;
  std::getline(in, line);
  out = "time,status,x,z\n";
  while (std::getline(in, line)) {
    const size_t last = line.rfind(',');
    for (int k = std::stoi(line.substr(last + 1)); k > 0; --k) out += line.substr(0, last) + "\n";
  }
  return out;
}

// Log likelihoods are compared as gains over the null model; callers that expect the values
// themselves to agree check that separately. A failed ASSERT returns from this helper alone, and
// the size check keeps the loop inside both vectors.
void expect_same_fit(const Fit& a, const Fit& b, double tolerance) {
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(b.result, 0);
  ASSERT_EQ(a.beta.size(), b.beta.size());
  for (size_t j = 0; j < a.beta.size(); ++j) {
    EXPECT_NEAR(a.beta[j], b.beta[j], tolerance) << j;
    EXPECT_NEAR(a.standard_errors[j], b.standard_errors[j], tolerance) << j;
  }
  EXPECT_NEAR(a.loglik - a.null_loglik, b.loglik - b.null_loglik, tolerance);
  EXPECT_NEAR(a.score, b.score, tolerance);
}

// At time 3 the counts are 1 and 3, both events, so the weighted fit must treat two records as
// four tied events, which matters under EFRON. The tight GCONV brings both fits close enough to
// the maximum for the 1e-10 tolerance.
TEST_F(FitAndSelectTest, FreqGivesTheFitOfThatManyCopies) {
  for (const char* ties : {"breslow", "efron"}) {
    const std::string options = std::string(" / ties=") + ties + " gconv=1e-16;";
    const Fit weighted = fit(kTrial, "model time*status(0) = x z" + options + " freq f;");
    const Fit copies = fit(expand_freq(kTrial), "model time*status(0) = x z" + options);
    expect_same_fit(weighted, copies, 1e-10);
    EXPECT_NEAR(weighted.loglik, copies.loglik, 1e-10);
  }
}

// Adding 1000 to z multiplies the numerator and denominator of every likelihood term by the same
// exp(1000 b), which cancels.
TEST_F(FitAndSelectTest, AddingAConstantToACovariateChangesNoEstimate) {
  std::string shifted = "time,status,x,z,f\n";
  std::istringstream in(kTrial);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream row(line);
    for (std::string v; std::getline(row, v, ',');) f.push_back(v);
    // Field 3 is z. The six decimals of std::to_string lose nothing here, as the data have one:
    // 0.5 becomes 1000.500000.
    shifted += f[0] + "," + f[1] + "," + f[2] + "," + std::to_string(std::stod(f[3]) + 1000.0) + "," + f[4] + "\n";
  }
  const std::string model = "model time*status(0) = x z / ties=efron gconv=1e-16; freq f;";
  const Fit plain = fit(kTrial, model), moved = fit(shifted, model);
  expect_same_fit(plain, moved, 1e-9);
  EXPECT_NEAR(plain.loglik, moved.loglik, 1e-9);
}

// EFRON's correction takes a share of the tied events out of the risk set, and with a single event
// at a time that share is zero.
TEST_F(FitAndSelectTest, WithoutTiesBreslowAndEfronGiveOneFit) {
  const char* untied =
      "time,status,x,z\n1,1,1,0.5\n2,1,0,1.2\n3,1,1,-0.3\n4,0,0,0.8\n5,1,1,0.1\n6,0,0,-1.1\n7,1,0,0.4\n8,1,1,1.6\n"
      "9,1,0,-0.2\n10,0,1,0.9\n11,1,0,0.3\n12,1,1,-0.7\n";
  const Fit breslow = fit(untied, "model time*status(0) = x z / ties=breslow gconv=1e-16;");
  const Fit efron = fit(untied, "model time*status(0) = x z / ties=efron gconv=1e-16;");
  expect_same_fit(breslow, efron, 1e-12);
  EXPECT_NEAR(breslow.loglik, efron.loglik, 1e-12);
}

TEST_F(FitAndSelectTest, ScoreTestOfOneBinaryCovariateIsTheLogRankTest) {
  // Untied times; at each event time with n at risk, n1 of them in group 1,
  // the log-rank statistic sums O - E = d1 - n1/n and V = n1 (n - n1) / n^2.
  const std::vector<std::pair<double, int>> rows = {{1, 1}, {2, 0}, {3, 1}, {4, 1},  {5, 0},  {6, 0},
                                                    {7, 1}, {8, 0}, {9, 1}, {10, 0}, {11, 0}, {12, 1}};
  const std::vector<int> event = {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1};
  std::string csv = "time,status,g\n";
  double u = 0, v = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    csv += std::to_string(rows[i].first) + "," + std::to_string(event[i]) + "," + std::to_string(rows[i].second) + "\n";
    if (!event[i]) continue;
    double n = 0, n1 = 0;
    // The rows are in time order, so those from i on are at risk. Censored rows count here but add
    // no term of their own. At time 1, n = 12 and n1 = 6, giving O - E = 0.5 and V = 0.25.
    for (size_t k = i; k < rows.size(); ++k) {
      n += 1;
      n1 += rows[k].second;
    }
    u += rows[i].second - n1 / n;
    v += n1 * (n - n1) / (n * n);
  }
  for (const char* ties : {"breslow", "efron"}) {
    const Fit f = fit(csv, std::string("model time*status(0) = g / ties=") + ties + ";");
    // At a zero coefficient the score is u and the information v, hence the chi-square u * u / v,
    // the same for both TIES= values because no times are tied.
    EXPECT_NEAR(f.score, u * u / v, 1e-12) << ties;
    EXPECT_EQ(f.score_df, 1);
  }
}

TEST_F(FitAndSelectTest, SeparationConvergesAtALargeFiniteEstimate) {
  // x = 1 for exactly the three earliest events: the likelihood rises
  // without bound in its coefficient, flattening as it grows, so the
  // criterion passes at a large estimate. A passed criterion is
  // convergence: status 0, no warning.
  const char* separated =
      "time,status,x,z\n1,1,1,0.3\n2,1,1,-0.2\n3,1,1,0.5\n4,1,0,0.1\n5,1,0,-0.4\n6,0,0,0.2\n7,1,0,0.7\n";
  // Convergence must not depend on ridging, so the default and RIDGING=NONE are both run.
  for (const char* ridging : {"", " ridging=none"}) {
    int32_t code = -1;
    const Fit f = fit(separated, std::string("model time*status(0) = x z /") + ridging + ";", &code);
    EXPECT_EQ(f.result, kNewtonConverged) << ridging;
    EXPECT_EQ(f.fit_status, 0);
    EXPECT_EQ(code, 0);
    EXPECT_GT(f.beta[0], 10.0);
  }
}

TEST_F(FitAndSelectTest, ACopiedCovariateIsLeftUnestimatedAndTheRestIsFitted) {
  std::string with_copy = "time,status,x,z,f,x2\n";
  std::istringstream in(kTrial);
  std::string line;
  std::getline(in, line);
  // The two nested finds reach the second comma, after which x stands as a single digit:
  // "3,1,0,1.2,1" becomes "3,1,0,1.2,1,0".
  while (std::getline(in, line))
    with_copy += line + "," + line.substr(line.find(',', line.find(',') + 1) + 1, 1) + "\n";
  const Fit full = fit(with_copy, "model time*status(0) = x z x2 / gconv=1e-16; freq f;");
  const Fit reduced = fit(kTrial, "model time*status(0) = x z / gconv=1e-16; freq f;");
  ASSERT_EQ(full.result, 0);
  // x2 comes last in the model, so it is the one found redundant once x and z are in; the score
  // test then has 2 degrees of freedom, not 3.
  EXPECT_EQ(full.swept, "110");
  EXPECT_EQ(full.score_df, 2);
  // An unestimated coefficient stays at exactly zero, so it adds nothing to the linear predictor
  // and the other two can match the reduced model.
  EXPECT_EQ(full.beta[2], 0.0);
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(full.beta[j], reduced.beta[j], 1e-10);
  EXPECT_NEAR(full.loglik, reduced.loglik, 1e-10);
}

}  // namespace
