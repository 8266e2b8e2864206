// The spline-baseline model's log likelihood on small record sets held in
// memory: its value against a computation written out here from the
// model's definition (the density of each exit time, less the cumulative
// hazard at the entry time), its score against central differences of the
// value and its observed information against central differences of the
// score; and the guards that stop an evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bayes/models/spline/spline_basis.h"
#include "bayes/models/spline/spline_model.h"
#include "frontend/ground/bayes_settings.h"
#include "support/module_host.h"

namespace {

// One record: exit and entry time, event, FREQ, WEIGHT and two design
// values.
struct Record {
  double exit, entry;
  bool event;
  double freq, weight;
  double x1, x2;
};

const std::vector<Record> kRecords = {
    {2.0, 0.0, true, 1, 1.0, 0.5, 1}, {3.5, 1.0, true, 2, 0.5, -0.2, 0}, {4.0, 0.5, false, 1, 2.0, 1.1, 1},
    {6.0, 0.0, true, 1, 1.0, 0.0, 0}, {7.5, 2.0, true, 3, 1.5, -0.7, 1}, {9.0, 4.0, false, 1, 1.0, 0.3, 0},
    {12.0, 0.0, true, 1, 1.0, 0.9, 1}, {15.0, 3.0, true, 1, 0.8, -1.0, 0}, {20.0, 1.0, false, 2, 1.0, 0.4, 1},
};

// The model's definition, independently of the module: with x = log t,
// u_+ = max(u, 0) and knots k_0 < ... < k_n, the basis is 1, x and, for
// each interior knot, (x - k_j)_+^3 - l_j (x - k_0)_+^3 - (1 - l_j)(x - k_n)_+^3
// with l_j = (k_n - k_j)/(k_n - k_0); H(t) = exp(s(x) + z'b), and the
// density of an exit time is h(t) S(t) with h(t) = H(t) s'(x) / t.
double log_likelihood_by_hand(const std::vector<double>& knots, const std::vector<double>& gamma,
                              const std::vector<double>& beta, const std::vector<int>& columns, bool entries) {
  const size_t n = knots.size() - 1;
  auto cube = [](double u) { return u > 0 ? u * u * u : 0.0; };
  auto square = [](double u) { return u > 0 ? u * u : 0.0; };
  auto spline = [&](double x, double* slope) {
    double s = gamma[0] + gamma[1] * x;
    *slope = gamma[1];
    for (size_t j = 1; j < n; ++j) {
      const double l = (knots[n] - knots[j]) / (knots[n] - knots[0]);
      s += gamma[j + 1] * (cube(x - knots[j]) - l * cube(x - knots[0]) - (1 - l) * cube(x - knots[n]));
      *slope += gamma[j + 1] * 3 * (square(x - knots[j]) - l * square(x - knots[0]) - (1 - l) * square(x - knots[n]));
    }
    return s;
  };
  double total = 0;
  for (const Record& r : kRecords) {
    const double z[2] = {r.x1, r.x2};
    double linear = 0;
    for (size_t c = 0; c < columns.size(); ++c) linear += beta[c] * z[columns[c]];
    double slope = 0;
    const double eta = spline(std::log(r.exit), &slope) + linear;
    double term = -std::exp(eta);
    if (r.event) term += std::log(std::exp(eta) * slope / r.exit);
    if (entries && r.entry > 0) term += std::exp(spline(std::log(r.entry), &slope) + linear);
    total += r.freq * r.weight * term;
  }
  return total;
}

class SplineLikelihoodTest : public ModuleHostTest {
 protected:
  // The records in the knot pass's layout (exit, entry, event indicator,
  // FREQ, WEIGHT, both design values), one stratum, in memory; `columns`
  // the design columns the model keeps.
  void set_up(ProcedureState& s, const std::vector<double>& knots, const std::vector<int>& columns) {
    const int32_t n = static_cast<int32_t>(knots.size()) - 1;
    bayes_.spline_count = n;
    bayes_.spline_model = &model_;
    s.settings.bayes = &bayes_;
    s.settings.time_input_kind = kTimeEntryTime;
    s.data.time_count = 2;
    s.settings.has_freq = s.settings.has_weight = 1;
    model_.layout = RiskSetRecord{kLayoutTimed, 0, 1, 2, 3, 4, -1, -1, 5, 2, 7, 0, 0, -1, -1};
    records_.clear();
    for (const Record& r : kRecords)
      records_.insert(records_.end(), {r.exit, r.entry, r.event ? 1.0 : 0.0, r.freq, r.weight, r.x1, r.x2});
    node_ = StratumNode{};
    node_.record_count = static_cast<int32_t>(kRecords.size());
    knots_ = knots;
    for (double k : knots) knots_.push_back(std::exp(k));
    node_.knots = knots_.data();
    s.data.strata_list = &node_;
    s.data.stratum_block = records_.data();
    s.data.block_in_memory = 1;
    s.data.stratum_block_bytes = s.data.block_bytes = static_cast<int32_t>(8 * records_.size());
    model_.n_gamma_stratum = model_.n_gamma = n + 1;
    columns_.assign(columns.begin(), columns.end());
    model_.kept_columns = columns_.data();
    model_.n_coef = static_cast<int32_t>(columns.size());
    model_.n_param = model_.n_gamma + model_.n_coef;
    work_.assign(3 * model_.n_param + 2, 0.0);
    model_.work_design = work_.data();
    model_.work_slope = work_.data() + model_.n_param;
  }

  double value_at(ProcedureState& s, const std::vector<double>& point, int32_t* status = nullptr) {
    double v = 0;
    const int32_t result = compute_spline_loglik(&s, point.data(), &v, nullptr, nullptr);
    if (status != nullptr) *status = result;
    return v;
  }

  BayesSettings bayes_{};
  SplineModel model_{};
  StratumNode node_{};
  std::vector<double> records_, knots_, work_;
  std::vector<int32_t> columns_;
};

// Derivatives: central differences with a step of 1e-5 (errors about 1e-10
// of the value's scale); tolerances of 1e-6 relative to the larger of 1 and
// the derivative.
TEST_F(SplineLikelihoodTest, ValueScoreAndInformationMatchTheDefinitionAndDifferences) {
  struct Case {
    const char* name;
    std::vector<double> knots;  // log times
    std::vector<int> columns;
    bool entries;
    std::vector<double> point;  // gamma, then beta
  };
  const Case cases[] = {
      {"Weibull, both columns, no entry times", {std::log(2.0), std::log(15.0)}, {0, 1}, false, {-2.1, 1.3, 0.4, -0.6}},
      {"three interior knots, entry times", {std::log(2.0), std::log(4.0), std::log(7.5), std::log(12.0), std::log(15.0)},
       {0, 1}, true, {-2.5, 1.1, 0.03, -0.02, 0.05, 0.3, -0.4}},
      {"one interior knot, the second column dropped", {std::log(2.0), std::log(6.0), std::log(15.0)}, {0}, true,
       {-2.0, 0.9, 0.05, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_step_on_state([&](ProcedureState& s) {
      set_up(s, c.knots, c.columns);
      if (!c.entries) s.settings.time_input_kind = kTimeSingle;
      const int32_t n = model_.n_param, g = model_.n_gamma;
      std::vector<double> score(n), information(n * (n + 1) / 2);
      double value = 0;
      ASSERT_EQ(compute_spline_loglik(&s, c.point.data(), &value, score.data(), information.data()), 0);
      const std::vector<double> gamma(c.point.begin(), c.point.begin() + g), beta(c.point.begin() + g, c.point.end());
      EXPECT_NEAR(value, log_likelihood_by_hand(c.knots, gamma, beta, c.columns, c.entries), 1e-10 * std::fabs(value));
      EXPECT_EQ(value_at(s, c.point), value);
      const double h = 1e-5;
      for (int32_t i = 0; i < n; ++i) {
        std::vector<double> up = c.point, down = c.point;
        up[i] += h;
        down[i] -= h;
        const double difference = (value_at(s, up) - value_at(s, down)) / (2 * h);
        EXPECT_NEAR(score[i], difference, 1e-6 * std::max(1.0, std::fabs(difference))) << "score " << i;
        std::vector<double> score_up(n), score_down(n), unused(n * (n + 1) / 2);
        double v = 0;
        ASSERT_EQ(compute_spline_loglik(&s, up.data(), &v, score_up.data(), unused.data()), 0);
        ASSERT_EQ(compute_spline_loglik(&s, down.data(), &v, score_down.data(), unused.data()), 0);
        for (int32_t j = 0; j <= i; ++j) {
          const double second = -(score_up[j] - score_down[j]) / (2 * h);
          EXPECT_NEAR(information[i * (i + 1) / 2 + j], second, 1e-6 * std::max(1.0, std::fabs(second)))
              << "information " << i << "," << j;
        }
      }
    });
  }
}

// A log cumulative hazard above half the log of the largest double, at an
// exit time, and an event whose slope is not positive stop the evaluation.
TEST_F(SplineLikelihoodTest, GuardsStopTheEvaluation) {
  const std::vector<double> knots = {std::log(2.0), std::log(15.0)};
  struct Case {
    const char* name;
    std::vector<double> point;
    int32_t status;
  };
  const Case cases[] = {
      {"log H beyond 354.89 at the largest time", {352.0, 1.0, 0, 0}, 1},
      {"log H just within", {354.0 - std::log(20.0), 1.0, 0, 0}, 0},
      {"a negative slope at the events", {-2.0, -0.5, 0, 0}, 1},
      {"a slope below 2.8e-102", {-2.0, 1e-103, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_step_on_state([&](ProcedureState& s) {
      set_up(s, knots, {0, 1});
      int32_t status = -1;
      value_at(s, c.point, &status);
      EXPECT_EQ(status, c.status);
    });
  }
}

// The basis is linear beyond the boundary knots: its second derivative
// vanishes there, so the slope is constant below the first knot and above
// the last.
TEST(SplineBasisTest, IsLinearBeyondTheBoundaryKnots) {
  const double knots[] = {0.0, 1.0, 2.5, 4.0};
  double below[4], further_below[4], above[4], further_above[4];
  spline_basis_slopes(knots, 3, -1.0, below);
  spline_basis_slopes(knots, 3, -3.0, further_below);
  spline_basis_slopes(knots, 3, 5.0, above);
  spline_basis_slopes(knots, 3, 9.0, further_above);
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(below[j], further_below[j], 1e-12);
    EXPECT_NEAR(above[j], further_above[j], 1e-9);
  }
}

}  // namespace
