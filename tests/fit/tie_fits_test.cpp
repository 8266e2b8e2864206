// Fits under TIES=DISCRETE and TIES=EXACT and under FIRTH against maxima
// and statistics computed independently in the test: the EXACT fit is the
// maximum of the inclusion-exclusion likelihood found by a generic
// optimiser, and FREQ stands for copies; the DISCRETE score test of a
// binary covariate is the conditional log-rank test worked out by hand;
// the FIRTH fit of separated data is the maximum of log L + 1/2 ln det I
// over a hand-coded BRESLOW likelihood, its members leave the fit as it
// was, and on ordinary data it shrinks the estimates a little. TIES=EXACT
// bounds its work: a tied group beyond its limit is refused, and long
// work notes its progress.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "likelihood/likelihood_messages.h"
#include "fit/newton_raphson.h"
#include "step/by_group_run.h"
#include "likelihood/newton_evaluators.h"
#include "step/fit_and_select.h"
#include "likelihood/firth_members.h"
#include "tests/dataprep/risk_set_fixture.h"
#include "tests/fit/tie_reference.h"
#include "support/text_file.h"

namespace {

struct Fit {
  int32_t result = -2;
  std::vector<double> beta, standard_errors;
  double loglik = 0, null_loglik = 0, score = 0;
};

class TieFitTest : public RiskSetFixture {
 protected:
  // Fits the model (its MODEL statement and what follows) to `csv` with the
  // evaluator the driver would choose; `after` sees the fitted state.
  Fit fit(const std::string& csv, const std::string& model, int32_t* completion_code = nullptr,
          const std::function<void(ProcedureState&)>& after = {}) {
    write_data("trial", csv);
    Fit out;
    const int32_t code = prepare("tolma data=trial noprint; " + model, [&](ProcedureState& state, int32_t prepared) {
      ASSERT_EQ(prepared, 0);
      out.result = fit_and_select(&state, newton_evaluator_for(&state.settings, &state.data), nullptr, 0);
      if (out.result < 0) return;
      const int32_t p = state.data.param_count;
      out.beta.assign(state.fit.beta, state.fit.beta + p);
      for (int32_t j = 0; j < p; ++j)
        out.standard_errors.push_back(std::sqrt(state.fit.covariance[packed_diagonal_index(j)]));
      out.loglik = state.fit.log_likelihood;
      out.null_loglik = state.fit.null_log_likelihood;
      out.score = state.fit.global_score;
      if (after) after(state);
    });
    if (completion_code != nullptr) *completion_code = code;
    return out;
  }
};

// 18 subjects, two covariates: pairs and a triple of tied events (one of
// FREQ 2), a censoring at an event time.
std::vector<Observation> tied_trial() {
  return {{2, true, {1, 0.5}},   {3, true, {0, 1.2}},  {3, true, {1, -0.3}, 2}, {4, false, {0, 0.8}},
          {5, true, {1, 0.1}},   {5, false, {0, -1.1}}, {6, true, {0, 0.4}},    {7, true, {1, 1.6}},
          {7, true, {0, -0.2}},  {7, true, {1, 0.7}},  {8, false, {1, 0.9}},    {9, true, {0, 0.3}},
          {10, true, {1, -0.7}}, {11, false, {0, 1.1}}, {12, true, {0, -0.5}},  {13, true, {1, 0.2}},
          {13, true, {0, 0.9}},  {14, false, {0, 0.6}}};
}

constexpr char kExactModel[] = "model time*status(0) = x1 x2 / ties=exact gconv=1e-16; freq f;";

TEST_F(TieFitTest, ExactFitIsTheMaximumOfTheInclusionExclusionLikelihood) {
  const std::vector<Observation> data = tied_trial();
  const Loglik loglik = [&](const std::vector<double>& b) { return exact_loglik(data, b); };
  const std::vector<double> maximum = maximise(loglik, {0, 0});
  const Fit f = fit(to_csv(data), kExactModel);
  ASSERT_EQ(f.result, kNewtonConverged);
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(f.beta[j], maximum[j], 1e-6) << j;
  EXPECT_NEAR(f.loglik, loglik(maximum), 1e-6);
  EXPECT_NEAR(f.null_loglik, loglik({0, 0}), 1e-6);
}

TEST_F(TieFitTest, ExactFitWithFreqIsTheFitOfThatManyCopies) {
  std::vector<Observation> weighted = tied_trial(), copies;
  weighted[0].freq = 3;
  weighted[9].freq = 2;
  for (Observation o : weighted) {
    const int k = o.freq;
    o.freq = 1;
    for (int c = 0; c < k; ++c) copies.push_back(o);
  }
  const Fit a = fit(to_csv(weighted), kExactModel), b = fit(to_csv(copies), kExactModel);
  ASSERT_EQ(a.result, kNewtonConverged);
  ASSERT_EQ(b.result, kNewtonConverged);
  for (int j = 0; j < 2; ++j) {
    EXPECT_NEAR(a.beta[j], b.beta[j], 1e-6) << j;
    EXPECT_NEAR(a.standard_errors[j], b.standard_errors[j], 1e-6) << j;
  }
  EXPECT_NEAR(a.loglik, b.loglik, 1e-6);
  EXPECT_NEAR(a.score, b.score, 1e-6);
}

TEST_F(TieFitTest, DiscreteScoreTestOfABinaryCovariateIsTheConditionalLogRankTest) {
  // Times with ties in both groups. At an event time with n at risk (n1 in
  // group 1) and d events (d1 in group 1), the events are a draw of d
  // without replacement: O - E = d1 - d n1 / n and the hypergeometric
  // variance d (n - d) n1 (n - n1) / (n^2 (n - 1)).
  struct Row {
    double time;
    int event, group;
  };
  const std::vector<Row> rows = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {2, 1, 1}, {3, 1, 0}, {3, 1, 0}, {3, 1, 1},
                                 {4, 0, 0}, {5, 1, 1}, {5, 1, 1}, {6, 0, 1}, {7, 1, 0}, {8, 1, 0}, {8, 0, 1}};
  std::string csv = "time,status,g\n";
  for (const Row& r : rows)
    csv += std::to_string(r.time) + "," + std::to_string(r.event) + "," + std::to_string(r.group) + "\n";
  double u = 0, v = 0;
  for (double t : {1.0, 2.0, 3.0, 5.0, 7.0, 8.0}) {
    double n = 0, n1 = 0, d = 0, d1 = 0;
    for (const Row& r : rows) {
      if (r.time < t) continue;
      n += 1;
      n1 += r.group;
      if (r.time == t && r.event) {
        d += 1;
        d1 += r.group;
      }
    }
    u += d1 - d * n1 / n;
    if (n > 1) v += d * (n - d) * n1 * (n - n1) / (n * n * (n - 1));
  }
  for (const char* arithmetic : {"", " nologscale"}) {
    const Fit f = fit(csv, std::string("model time*status(0) = g / ties=discrete") + arithmetic + ";");
    EXPECT_NEAR(f.score, u * u / v, 1e-12) << arithmetic;
  }
}

TEST_F(TieFitTest, ALikelihoodThatCannotBeEvaluatedStopsTheFitWithItsMessage) {
  // Twenty events tie at linear predictors near -40 below one member at 0:
  // the direct arithmetic's sums of degree 20 underflow at the null model.
  std::vector<Observation> data;
  for (int i = 0; i < 25; ++i) data.push_back({i < 20 ? 1.0 : 2.0, true, {double(i % 3), 0}, 1, -40.0 - 0.1 * i});
  data.push_back({3, false, {0.0, 0}, 1, 0.0});
  int32_t code = 0;
  const Fit f = fit(to_csv(data), "model time*status(0) = x1 / ties=discrete nologscale offset=off;", &code);
  EXPECT_LT(f.result, 0);
  EXPECT_EQ(code, kCodeNumericalFailure);
  EXPECT_EQ(messages(kCatalogueProcedure, kMessageDirectSumsUnderflow).size(), 1u);
  // The default arithmetic fits it.
  EXPECT_EQ(fit(to_csv(data), "model time*status(0) = x1 / ties=discrete offset=off;").result, kNewtonConverged);
}

// One group of `events` tied event records at time 1 and 40 records
// censored at time 2.
std::string one_large_tie(int events) {
  std::vector<Observation> data;
  for (int i = 0; i < events; ++i) data.push_back({1, true, {0.1 * (i % 5), 0}});
  for (int i = 0; i < 40; ++i) data.push_back({2, false, {0.1 * (i % 3), 0}});
  return to_csv(data);
}

// The integral of a group of N event records has 1 + N + N(N + 1)/2
// values, so EXACT refuses groups beyond 2,000 before any work array is
// made; a group of 2,000 is prepared.
TEST_F(TieFitTest, ExactRefusesTiedGroupsBeyondItsLimit) {
  for (const int events : {2000, 2001}) {
    host_.messages().clear();
    write_data("trial", one_large_tie(events));
    const bool refused = events > 2000;
    const int32_t code = prepare("tolma data=trial noprint; model time*status(0) = x1 / ties=exact;",
                                 [&](ProcedureState& state, int32_t prepared) {
                                   EXPECT_EQ(prepared, refused ? kCodeDataProblem : 0);
                                   EXPECT_EQ(state.fit.exact_values == nullptr, refused);
                                 });
    EXPECT_EQ(code, refused ? kCodeDataProblem : 0);
    const auto refusals = messages(kCatalogueProcedure, 9131);
    ASSERT_EQ(refusals.size(), refused ? 1u : 0u);
    if (refused) {
      EXPECT_EQ(refusals[0].text.rfind("The largest tied group has 2001 event records; TIES=EXACT integrates groups "
                                       "of at most 2000",
                                       0),
                0u);
    }
  }
}

// The clock starts with the group's tie work and is read after the
// integral of a group of 50 or more event records and after each
// evaluation: with a clock that moves ten seconds a read, one evaluation
// over a group of 60 writes two notes.
TEST_F(TieFitTest, LongExactWorkNotesItsProgress) {
  move_clock_ten_seconds_a_read();
  write_data("trial", one_large_tie(60));
  prepare("tolma data=trial noprint; model time*status(0) = x1 / ties=exact;",
          [&](ProcedureState& state, int32_t prepared) {
            ASSERT_EQ(prepared, 0);
            double beta = 0;
            evaluate_exact_newton(&state, &beta);
          });
  const auto notes = messages(kCatalogueProcedure, kMessageExactProgress);
  ASSERT_EQ(notes.size(), 2u);
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(notes[k].text, "TIES=EXACT has run for " + std::to_string(10 * (k + 1)) +
                                 " seconds in this BY group (likelihood evaluations done: " + std::to_string(k) +
                                 "; the largest tied group has 60 event records).");
}

// x1 = 1 for exactly the three earliest events: the unpenalised likelihood
// rises without bound in its coefficient.
std::vector<Observation> separated() {
  return {{1, true, {1, 0.3}},  {2, true, {1, -0.2}}, {3, true, {1, 0.5}}, {4, true, {0, 0.1}},
          {5, true, {0, -0.4}}, {6, false, {0, 0.2}}, {7, true, {0, 0.7}}, {8, true, {0, -0.6}}};
}

double penalised_loglik(const std::vector<Observation>& data, const std::vector<double>& beta) {
  const std::vector<double> info = breslow_information(data, beta);
  return breslow_loglik(data, beta) + 0.5 * std::log(info[0] * info[2] - info[1] * info[1]);
}

constexpr char kFirthModel[] = "model time*status(0) = x1 x2 / firth gconv=1e-14 maxiter=500;";

TEST_F(TieFitTest, FirthFitOfSeparatedDataIsTheMaximumOfThePenalisedLikelihood) {
  const std::vector<Observation> data = separated();
  const Loglik penalised = [&](const std::vector<double>& b) { return penalised_loglik(data, b); };
  const std::vector<double> maximum = maximise(penalised, {0, 0});
  const Fit f = fit(to_csv(data), kFirthModel);
  ASSERT_EQ(f.result, kNewtonConverged);
  for (int j = 0; j < 2; ++j) {
    EXPECT_TRUE(std::isfinite(f.beta[j]));
    EXPECT_NEAR(f.beta[j], maximum[j], 1e-6) << j;
  }
  EXPECT_NEAR(f.loglik, penalised(maximum), 1e-8);
}

TEST_F(TieFitTest, FirthMembersEvaluateOnTheirOwnBlockAndLeaveTheFitAsItWas) {
  const std::vector<Observation> data = separated();
  fit(to_csv(data), kFirthModel, nullptr, [&](ProcedureState& state) {
    const int32_t p = state.data.param_count;
    const std::vector<double> block(state.fit.derivative_block, state.fit.derivative_block + bordered_block_length(p));
    const std::vector<double> covariance(state.fit.covariance, state.fit.covariance + packed_triangle_count(p) + p);
    const std::string marks(state.fit.sweep_status, state.fit.sweep_status + p);
    const double fitted = state.fit.log_likelihood;
    std::vector<double> beta(state.fit.beta, state.fit.beta + p);

    evaluate_firth_value(&state, beta.data(), 0);
    EXPECT_NEAR(state.fit.log_likelihood, fitted, 1e-12);
    state.fit.log_likelihood = fitted;

    int32_t columns[] = {0, 1};
    ParameterSubset subset{2, columns, 0.0, nullptr};
    state.fit.parameter_subset = &subset;
    double value = 99, gradient[2] = {99, 99}, hessian[3] = {99, 99, 99};
    evaluate_firth_subset(&state, beta.data(), &value, gradient, hessian);
    EXPECT_NEAR(value, fitted, 1e-12);  // stored, not added
    for (double g : gradient) EXPECT_NEAR(g, 0.0, 1e-6);  // the penalised maximum
    // The unpenalised information, as the fit's block holds it.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hessian[k], block[k], 1e-10) << k;

    // One free column, the other at 0: the gradient of the penalised value.
    subset = {1, columns + 1, 0.0, nullptr};
    const Loglik along = [&](const std::vector<double>& b) {
      double v = 0;
      double point = b[0];
      evaluate_firth_subset(&state, &point, &v, nullptr, nullptr);
      return v;
    };
    double point = beta[1], one_value = 0, one_gradient = 0;
    evaluate_firth_subset(&state, &point, &one_value, &one_gradient, nullptr);
    const std::vector<double> at = {0.0, beta[1]};
    EXPECT_NEAR(one_value, breslow_loglik(data, at) + 0.5 * std::log(breslow_information(data, at)[2]), 1e-10);
    EXPECT_NEAR(one_gradient, numeric_gradient(along, {beta[1]})[0], 1e-7);
    state.fit.parameter_subset = nullptr;

    EXPECT_EQ(std::memcmp(block.data(), state.fit.derivative_block, block.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(covariance.data(), state.fit.covariance, covariance.size() * sizeof(double)), 0);
    EXPECT_EQ(std::string(state.fit.sweep_status, state.fit.sweep_status + p), marks);
  });
}

TEST_F(TieFitTest, FirthMovesOrdinaryEstimatesTowardZeroByALittle) {
  const std::string lung = read_text_file(test_data_path("lung.csv"));
  for (const char* covariate : {"age", "sex", "ph_ecog"}) {
    const std::string model = std::string("model time*status(1) = ") + covariate + " / gconv=1e-12";
    const Fit plain = fit(lung, model + ";"), firth = fit(lung, model + " firth;");
    ASSERT_EQ(plain.result, kNewtonConverged);
    ASSERT_EQ(firth.result, kNewtonConverged);
    EXPECT_LT(std::fabs(firth.beta[0]), std::fabs(plain.beta[0])) << covariate;
    EXPECT_LT(std::fabs(firth.beta[0] - plain.beta[0]), 0.05 * plain.standard_errors[0]) << covariate;
  }
}

}  // namespace
