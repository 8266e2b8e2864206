// The BRESLOW and EFRON likelihoods over the prepared risk-set records: the
// Newton evaluators and the value, subset and random-effect members against
// a direct computation of every risk set in the test (log L summed term by
// term, its derivatives by central differences), on data with ties, strata,
// FREQ, WEIGHT and OFFSET.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "likelihood/newton_evaluators.h"
#include "likelihood/cox_members.h"
#include "tests/fit/central_differences.h"
#include "tests/fit/risk_set_loglik.h"
#include "tests/dataprep/risk_set_fixture.h"

namespace {

struct Observation {
  double time;
  bool event;
  std::vector<double> x;
  double freq = 1, weight = 1, offset = 0;
  int stratum = 0;
};

// log L summed over the risk sets one by one: for each stratum and event
// time t the risk set is every observation of the stratum with time >= t.
double reference_loglik(const std::vector<Observation>& data, const std::vector<double>& beta, Ties ties) {
  auto eta = [&](const Observation& o) {
    double e = o.offset;
    for (size_t j = 0; j < beta.size(); ++j) e += beta[j] * o.x[j];
    return e;
  };
  return risk_set_loglik(data, eta, ties);
}

std::vector<double> reference_score(const std::vector<Observation>& data, const std::vector<double>& beta, Ties ties) {
  return numeric_gradient([&](const std::vector<double>& b) { return reference_loglik(data, b, ties); }, beta);
}

// Minus the second derivatives, packed.
std::vector<double> reference_information(const std::vector<Observation>& data, const std::vector<double>& beta,
                                          Ties ties) {
  return numeric_information([&](const std::vector<double>& b) { return reference_loglik(data, b, ties); }, beta,
                             1e-4);
}

std::string to_csv(const std::vector<Observation>& data) {
  std::ostringstream out;
  out.precision(17);
  out << "time,status,x1,x2,f,w,off,grp\n";
  for (const Observation& o : data)
    out << o.time << ',' << o.event << ',' << o.x[0] << ',' << o.x[1] << ',' << o.freq << ',' << o.weight << ','
        << o.offset << ',' << o.stratum << '\n';
  return out.str();
}

// Two strata; in stratum 1 three events tie at t = 5 (one with FREQ 2) with
// a censored record among them, and an event and a censoring tie at t = 3;
// stratum 2 has two tied events closed by a censored record.
std::vector<Observation> tied_data() {
  return {{5, true, {0.5, 1}, 1, 1.5, 0.1, 1},  {5, false, {1.2, 0}, 1, 1, 0, 1}, {5, true, {-0.3, 1}, 2, 1, 0, 1},
          {5, true, {2.0, 0}, 1, 0.5, -0.2, 1}, {3, true, {0.1, 1}, 1, 1, 0, 1},  {3, false, {0.7, 0}, 3, 1, 0.3, 1},
          {8, false, {-1.0, 1}, 1, 2, 0, 1},    {1, true, {0.4, 0}, 1, 1, 0, 1},  {4, true, {1.5, 1}, 1, 1, 0, 2},
          {4, true, {-0.5, 0}, 2, 1, 0, 2},     {4, false, {0.2, 1}, 1, 1, 0, 2}, {6, false, {0.9, 0}, 1, 1, 0.2, 2},
          {2, true, {0.0, 1}, 1, 3, 0, 2}};
}

constexpr char kModel[] = "model time*status(0) = x1 x2 / ties=%s offset=off; strata grp; freq f; weight w;";

class CoxLikelihoodTest : public RiskSetFixture {
 protected:
  // Prepares the data under the TIES= method and runs `body` on the group.
  void with_group(const std::vector<Observation>& data, Ties ties, const std::string& extra,
                  const std::function<void(ProcedureState&)>& body) {
    write_data("trial", to_csv(data));
    char model[256];
    std::snprintf(model, sizeof model, kModel, ties == Ties::kBreslow ? "breslow" : "efron");
    const std::string program = "tolma data=trial noprint; " + std::string(model) + extra;
    prepare(program, [&](ProcedureState& state, int32_t result) {
      ASSERT_EQ(result, 0);
      body(state);
    });
  }
};

void expect_block_matches(ProcedureState& state, const std::vector<Observation>& data, std::vector<double> beta,
                          Ties ties) {
  const int32_t p = state.data.param_count;
  EXPECT_NEAR(state.fit.log_likelihood, reference_loglik(data, beta, ties), 1e-12);
  const std::vector<double> score = reference_score(data, beta, ties);
  const std::vector<double> info = reference_information(data, beta, ties);
  for (int32_t j = 0; j < p; ++j) EXPECT_NEAR(state.fit.derivative_block[score_row_offset(p) + j], score[j], 1e-8) << j;
  for (size_t k = 0; k < info.size(); ++k) EXPECT_NEAR(state.fit.derivative_block[k], info[k], 1e-6) << k;
  EXPECT_EQ(state.fit.derivative_block[corner_offset(p)], 0.0);
}

TEST_F(CoxLikelihoodTest, NewtonEvaluatorsMatchTheRiskSetsOneByOne) {
  const std::vector<Observation> data = tied_data();
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      for (std::vector<double> beta : {std::vector<double>{0, 0}, std::vector<double>{0.7, -1.3}}) {
        (ties == Ties::kBreslow ? evaluate_breslow_newton : evaluate_efron_newton)(&state, beta.data());
        expect_block_matches(state, data, beta, ties);
      }
    });
  }
}

TEST_F(CoxLikelihoodTest, LargeLinearPredictorsRescaleTheSumsWithoutOverflow) {
  // Linear predictors spread over hundreds (far beyond exp's range when
  // summed naively) move the shift many times; the reference works with
  // predictors shifted into range, which changes no partial likelihood.
  std::vector<Observation> data;
  for (int i = 0; i < 40; ++i) data.push_back({double(40 - i), i % 3 != 0, {double(i), double(i % 2)}});
  data[5].time = data[6].time;  // a tie
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      std::vector<double> beta = {30.0, 2.0};
      (ties == Ties::kBreslow ? evaluate_breslow_newton : evaluate_efron_newton)(&state, beta.data());
      std::vector<Observation> shifted = data;
      for (Observation& o : shifted) o.offset -= 30.0 * 20;  // shift by a constant: same partial likelihood
      EXPECT_TRUE(std::isfinite(state.fit.log_likelihood));
      EXPECT_NEAR(state.fit.log_likelihood, reference_loglik(shifted, beta, ties), 1e-10 * std::fabs(state.fit.log_likelihood));
    });
  }
}

// The fourth record's predictor rises more than 5 above the first's and
// moves the shift while the terms of the three before it still wait to be
// added to S2 (no group closes before the last records): they must be
// rescaled with the rest, or they would weigh e^6 times too much in every
// information matrix after it. The last events tie, so that EFRON closes a
// group of several events too.
TEST_F(CoxLikelihoodTest, AShiftMovedBetweenRecordsRescalesEveryTermBeforeIt) {
  const double x1[] = {0, 0.1, -0.1, 2.0, 0.05, -0.05, 0.2, -0.2, 0.1, 0.0};
  std::vector<Observation> data;
  for (int i = 0; i < 10; ++i) data.push_back({double(20 - i), i >= 7, {x1[i], double(i % 3) - 1.0}});
  data[9].time = data[8].time;
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      std::vector<double> beta = {3.0, 0.5};
      (ties == Ties::kBreslow ? evaluate_breslow_newton : evaluate_efron_newton)(&state, beta.data());
      const std::vector<double> info = reference_information(data, beta, ties);
      for (size_t k = 0; k < info.size(); ++k)
        EXPECT_NEAR(state.fit.derivative_block[k], info[k], 1e-6 * (1 + std::fabs(info[k]))) << k;
    });
  }
}

TEST_F(CoxLikelihoodTest, WithoutTiesBreslowAndEfronAgree) {
  std::vector<Observation> data = tied_data();
  for (size_t i = 0; i < data.size(); ++i) {
    data[i].time += 0.01 * i;  // every time distinct
    data[i].freq = 1;
  }
  std::vector<double> breslow, efron;
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      std::vector<double> beta = {0.4, -0.8};
      (ties == Ties::kBreslow ? evaluate_breslow_newton : evaluate_efron_newton)(&state, beta.data());
      std::vector<double>& out = ties == Ties::kBreslow ? breslow : efron;
      out.assign(state.fit.derivative_block, state.fit.derivative_block + score_row_offset(2) + 2);
      out.push_back(state.fit.log_likelihood);
    });
  }
  ASSERT_EQ(breslow.size(), efron.size());
  for (size_t k = 0; k < breslow.size(); ++k) EXPECT_NEAR(breslow[k], efron[k], 1e-12 * (1 + std::fabs(efron[k])));
}

TEST_F(CoxLikelihoodTest, FreqCountsAsCopiesOfTheRecord) {
  std::vector<Observation> weighted = tied_data(), copies;
  for (Observation o : weighted) {
    const int k = static_cast<int>(o.freq);
    o.freq = 1;
    for (int c = 0; c < k; ++c) copies.push_back(o);
  }
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    std::vector<double> results[2];
    int which = 0;
    for (const auto* data : {&weighted, &copies}) {
      with_group(*data, ties, "", [&](ProcedureState& state) {
        std::vector<double> beta = {0.3, 0.9};
        (ties == Ties::kBreslow ? evaluate_breslow_newton : evaluate_efron_newton)(&state, beta.data());
        results[which].assign(state.fit.derivative_block, state.fit.derivative_block + score_row_offset(2) + 2);
        results[which].push_back(state.fit.log_likelihood);
      });
      ++which;
    }
    for (size_t k = 0; k < results[0].size(); ++k)
      EXPECT_NEAR(results[0][k], results[1][k], 1e-12 * (1 + std::fabs(results[1][k])));
  }
}

TEST_F(CoxLikelihoodTest, ValueSubsetAndRandomMembersAgreeWithTheNewtonEvaluator) {
  const std::vector<Observation> data = tied_data();
  for (const Ties ties : {Ties::kBreslow, Ties::kEfron}) {
    with_group(data, ties, "", [&](ProcedureState& state) {
      std::vector<double> beta = {0.7, -1.3};
      const bool breslow = ties == Ties::kBreslow;
      (breslow ? evaluate_breslow_newton : evaluate_efron_newton)(&state, beta.data());
      const double loglik = state.fit.log_likelihood;
      const std::vector<double> block(state.fit.derivative_block, state.fit.derivative_block + score_row_offset(2) + 2);

      (breslow ? evaluate_breslow_value_weighted : evaluate_efron_value_weighted)(&state, beta.data(), 7);
      EXPECT_NEAR(state.fit.log_likelihood, loglik, 1e-13);

      // The whole design as the subset, and as the random member without a
      // RANDOM statement: value, gradient and information added to zeros.
      int32_t columns[] = {0, 1};
      ParameterSubset subset{2, columns, 0.0, nullptr};
      state.fit.parameter_subset = &subset;
      for (const LoglikSubsetFn member : {breslow ? &evaluate_breslow_subset : &evaluate_efron_subset,
                                          breslow ? &evaluate_breslow_random : &evaluate_efron_random}) {
        double value = 0, gradient[2] = {0, 0}, hessian[3] = {0, 0, 0};
        member(&state, beta.data(), &value, gradient, hessian);
        EXPECT_NEAR(value, loglik, 1e-13);
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(gradient[j], block[3 + j], 1e-13);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hessian[k], block[k], 1e-12);
      }

      // One column: the other coefficient counts as 0.
      columns[0] = 1;
      subset.count = 1;
      double point = -1.3, value = 0, gradient = 0, hessian = 0;
      (breslow ? evaluate_breslow_subset : evaluate_efron_subset)(&state, &point, &value, &gradient, &hessian);
      std::vector<double> zero_first = {0.0, -1.3};
      EXPECT_NEAR(value, reference_loglik(data, zero_first, ties), 1e-12);
      EXPECT_NEAR(gradient, reference_score(data, zero_first, ties)[1], 1e-8);
      EXPECT_NEAR(hessian, reference_information(data, zero_first, ties)[2], 1e-6);
      state.fit.parameter_subset = nullptr;
    });
  }
}

TEST_F(CoxLikelihoodTest, FirthPenaltyAddsHalfTheLogDeterminantAndItsGradient) {
  const std::vector<Observation> data = tied_data();
  with_group(data, Ties::kBreslow, " ", [&](ProcedureState& state) {
    std::vector<double> beta = {0.7, -1.3};
    evaluate_breslow_newton(&state, beta.data());
    const double plain = state.fit.log_likelihood;
    const std::vector<double> info(state.fit.derivative_block, state.fit.derivative_block + 3);
    const double plain_score[2] = {state.fit.derivative_block[3], state.fit.derivative_block[4]};
    state.settings.firth = 1;
    evaluate_breslow_newton(&state, beta.data());
    const double determinant = info[0] * info[2] - info[1] * info[1];
    EXPECT_NEAR(state.fit.log_likelihood, plain + 0.5 * std::log(determinant), 1e-12);
    // The penalised score is the derivative of the penalised log L.
    constexpr double h = 1e-5;
    for (int j = 0; j < 2; ++j) {
      std::vector<double> up = beta, down = beta;
      up[j] += h;
      down[j] -= h;
      evaluate_breslow_newton(&state, up.data());
      const double at_up = state.fit.log_likelihood;
      evaluate_breslow_newton(&state, down.data());
      const double at_down = state.fit.log_likelihood;
      evaluate_breslow_newton(&state, beta.data());
      EXPECT_NEAR(state.fit.derivative_block[3 + j], (at_up - at_down) / (2 * h), 1e-7) << j;
      EXPECT_NE(state.fit.derivative_block[3 + j], plain_score[j]);
    }
    state.settings.firth = 0;
  });
}

}  // namespace
