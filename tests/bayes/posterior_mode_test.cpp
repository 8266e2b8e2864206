// The posterior-mode search of the Zellner prior on problems whose answer
// is known in closed form: a Gaussian log likelihood over a subset of the
// coefficients (the mode and its spreads solve a linear system), the
// fallbacks to the maximum-likelihood estimates, and the hazard prior's
// terms against the log densities they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/postmode/posterior_mode.h"
#include "bridge_objects.h"
#include "frontend/ground/bayes_settings.h"
#include "host/host_entries.h"
#include "optimizer/optimizer_bridge.h"
#include "output/message_log.h"
#include "optimizer_records.h"
#include "support/module_host.h"

namespace {

// log L = -1/2 (b - c)'P(b - c) over the searched coefficients, P = [[4, 1],
// [1, 2]], c = (0.5, -1).
constexpr double kP[3] = {4, 1, 2};
constexpr double kC[2] = {0.5, -1};

int32_t gaussian_log_likelihood(ProcedureState*, double* b, double* value, double* gradient, double*) {
  const double d0 = b[0] - kC[0], d1 = b[1] - kC[1];
  const double g0 = kP[0] * d0 + kP[1] * d1, g1 = kP[1] * d0 + kP[2] * d1;
  *value = -0.5 * (d0 * g0 + d1 * g1);
  if (gradient != nullptr) {
    gradient[0] = -g0;
    gradient[1] = -g1;
  }
  return 0;
}

class PosteriorModeTest : public ModuleHostTest {
 protected:
  PosteriorModeTest() { EXPECT_EQ(rt::optimizer::optimizer_bridge_entry(&handle_, nullptr), 0); }
  ~PosteriorModeTest() override {
    reinterpret_cast<OptimizerCleanUpFn>(handle_.operations->slot[kOptimizerCleanUp / 8])(&handle_);
  }

  // Three coefficients, the fit estimating the first and the third; X'X
  // over all three.
  void set_up(ProcedureState& s, bool random_tau) {
    s.ledger.group_pool = host_create_pool(0, 1024, kPoolKindByGroup);
    s.fit.optimizer = &handle_;
    s.fit.optimizer_live = -1;
    s.data.param_count = 3;
    s.fit.global_score_df = 2;
    s.fit.swept_index_list = swept_;
    s.fit.parameter_subset = &subset_;
    s.fit.loglik_subset = &gaussian_log_likelihood;
    s.settings.singular = 1e-12;
    zellner_ = ZellnerPriorSpec{};
    zellner_.random_tau = random_tau ? 1 : 0;
    zellner_.g = 0.5;
    zellner_.gamma_shape = 2;
    zellner_.gamma_iscale = 3;
    zellner_.xtx = xtx_;
    zellner_.work = work_;
    bayes_ = BayesSettings{};
    bayes_.zellner = &zellner_;
    bayes_.n_parms = 3 + (random_tau ? 1 : 0);
    bayes_.mle = mle_;
    bayes_.sd = sd_;
    s.settings.bayes = &bayes_;
  }

  OptimizerHandle handle_{};
  ParameterSubset subset_{};
  int32_t swept_[3] = {0, 2, 0};
  // X'X = [[2, 0.5, 1], [0.5, 3, 0], [1, 0, 1.5]] packed.
  double xtx_[6] = {2, 0.5, 3, 1, 0, 1.5};
  double work_[3] = {};
  // The maximum-likelihood estimates and errors before the search, then
  // the intervals' on the hazard scale for the piecewise cases.
  double mle_[6] = {0.2, 0, -0.3, 0.5, 0.25, 2.0};
  double sd_[6] = {0.1, 0, 0.2, 0.05, 0.1, 0.3};
  ZellnerPriorSpec zellner_{};
  BayesSettings bayes_{};
};

// Fixed Tau = 0.5 over the coefficients 0 and 2: the mode solves
// (P + Tau A) b = P c, A = X'X restricted to them, and the spreads are the
// square roots of the diagonal of (P + Tau A)^-1. The coefficient outside
// the search stays at 0 with status '0', and X'X is whole again.
TEST_F(PosteriorModeTest, FixedTauModeSolvesTheNormalEquations) {
  run_step_on_state([&](ProcedureState& s) {
    set_up(s, false);
    EXPECT_GE(prepare_posterior_mode(&s), 0);
    const double a00 = kP[0] + 0.5 * 2, a01 = kP[1] + 0.5 * 1, a11 = kP[2] + 0.5 * 1.5;
    const double det = a00 * a11 - a01 * a01;
    const double r0 = kP[0] * kC[0] + kP[1] * kC[1], r1 = kP[1] * kC[0] + kP[2] * kC[1];
    EXPECT_NEAR(bayes_.mle[0], (a11 * r0 - a01 * r1) / det, 1e-7);
    EXPECT_NEAR(bayes_.mle[2], (a00 * r1 - a01 * r0) / det, 1e-7);
    EXPECT_NEAR(bayes_.sd[0], std::sqrt(a11 / det), 1e-5);
    EXPECT_NEAR(bayes_.sd[2], std::sqrt(a00 / det), 1e-5);
    EXPECT_EQ(bayes_.mle[1], 0);
    EXPECT_EQ(std::string(bayes_.parm_mask, 3), "101");
    EXPECT_EQ(zellner_.xtx, xtx_);
    EXPECT_EQ(subset_.count, 2);
    EXPECT_EQ(subset_.indices, swept_);
    host_destroy_pool(s.ledger.group_pool);
  });
}

// Where the search finds no solution the maximum-likelihood estimates take
// the mode's place, and a note says so: the intervals on the log scale with
// spreads se/lambda, a random Tau at (shape + m/2) / (iscale + q/2),
// q = b'X'X b at the estimates. Here the likelihood cannot be evaluated at
// the search's start.
int32_t unusable_log_likelihood(ProcedureState*, double*, double*, double*, double*) { return 1; }

TEST_F(PosteriorModeTest, WithoutASolutionTheEstimatesTakeTheModesPlace) {
  run_step_on_state([&](ProcedureState& s) {
    set_up(s, true);
    bayes_.interval_count = 2;
    bayes_.n_parms = 2 + 3 + 1;
    const double hazards[2] = {0.5, 0.25}, errors[2] = {0.05, 0.1};
    double mle[6] = {hazards[0], hazards[1], 0.2, 0, -0.3, 0}, sd[6] = {errors[0], errors[1], 0.1, 0, 0.2, 0};
    bayes_.mle = mle;
    bayes_.sd = sd;
    s.fit.loglik_subset = &unusable_log_likelihood;
    EXPECT_EQ(prepare_posterior_mode(&s), 0);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(bayes_.mle[k], std::log(hazards[k]), 1e-15);
      EXPECT_NEAR(bayes_.sd[k], errors[k] / hazards[k], 1e-15);
    }
    EXPECT_EQ(bayes_.mle[2], 0.2);
    EXPECT_EQ(bayes_.mle[4], -0.3);
    const double q = 2 * 0.2 * 0.2 + 2 * 1 * 0.2 * -0.3 + 1.5 * 0.3 * 0.3;
    const double a = 2 + 1.0, b = 3 + q / 2;
    EXPECT_NEAR(bayes_.mle[5], a / b, 1e-15);
    EXPECT_NEAR(bayes_.sd[5], a / (b * b), 1e-15);
    EXPECT_EQ(std::string(bayes_.parm_mask, 6), "111010");
    EXPECT_EQ(zellner_.xtx, xtx_);
    EXPECT_EQ(host_.messages().find(405, 9465).size(), 1u);
    host_destroy_pool(s.ledger.group_pool);
  });
}

// H(x) - H(y) is minus the difference of the prior's log densities, every
// constant cancelling, and H's slopes are minus the density's; the
// autoregressive forms take lambda_k given lambda_(k-1) as
// Gamma(a_k, b_k / lambda_(k-1)).
TEST_F(PosteriorModeTest, HazardTermsAreTheNegativeLogDensities) {
  double shapes[2] = {2.5, 1.5}, scales[2] = {0.4, 3.0}, means[2] = {0.3, -0.2};
  // M = [[2, 0.6], [0.6, 1]] and its lower Cholesky factor, then work.
  const double m00 = 2, m01 = 0.6, m11 = 1;
  const double l00 = std::sqrt(m00), l10 = m01 / l00, l11 = std::sqrt(m11 - l10 * l10);
  double factor[5] = {l00, l10, l11, 0, 0};
  auto log_gamma_density = [](double x, double a, double b) { return (a - 1) * std::log(x) - b * x; };
  auto normal = [&](const double* x, const double* mu) {
    const double det = m00 * m11 - m01 * m01, d0 = x[0] - mu[0], d1 = x[1] - mu[1];
    return -0.5 * (m11 * d0 * d0 - 2 * m01 * d0 * d1 + m00 * d1 * d1) / det;
  };
  const double x[2] = {0.8, 1.7}, y[2] = {0.35, 0.9};
  auto log_density = [&](int32_t type, const double* v) -> double {
    const double zero[2] = {0, 0};
    switch (type) {
      case 0: return -std::log(v[0]) - std::log(v[1]);
      case 1: return log_gamma_density(v[0], 1.7, 0.6) + log_gamma_density(v[1], 1.7, 0.6);
      case 2: return log_gamma_density(v[0], shapes[0], 1.7) + log_gamma_density(v[1], shapes[1], 1.7);
      case 3: return log_gamma_density(v[0], shapes[0], scales[0]) + log_gamma_density(v[1], shapes[1], scales[1]);
      case 5:
        return log_gamma_density(v[0], shapes[0], scales[0]) + shapes[1] * std::log(scales[1] / v[0]) +
               log_gamma_density(v[1], shapes[1], scales[1] / v[0]);
      case 6:
        return log_gamma_density(v[0], 1.7, 0.6) + 1.7 * std::log(0.6 / v[0]) +
               log_gamma_density(v[1], 1.7, 0.6 / v[0]);
      case 11: return -0.5 * 0.6 * (v[0] * v[0] + v[1] * v[1]);
      case 12: return -0.5 * (scales[0] * v[0] * v[0] + scales[1] * v[1] * v[1]);
      case 13: return normal(v, zero);
      case 14: return normal(v, means);
      case 15:
        return -0.5 * (scales[0] * (v[0] - means[0]) * (v[0] - means[0]) +
                       scales[1] * (v[1] - means[1]) * (v[1] - means[1]));
      default: return 0;
    }
  };
  for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE(type);
    run_step_on_state([&](ProcedureState& s) {
      HazardPriorSpec prior{};
      prior.type = type;
      prior.shape = 1.7;
      prior.iscale = 0.6;
      prior.shape_vector = type == 13 ? nullptr : type > 13 ? means : shapes;
      prior.iscale_vector = scales;
      prior.cov_factor = factor;
      prior.solve_work = factor + 3;
      BayesSettings bayes{};
      bayes.interval_count = 2;
      bayes.hazard_prior = &prior;
      s.settings.bayes = &bayes;
      const double h = hazard_prior_penalty(&bayes, x) - hazard_prior_penalty(&bayes, y);
      EXPECT_NEAR(h, -(log_density(type, x) - log_density(type, y)), 1e-12);
      // The search's gradient: the penalty's slopes, against central
      // differences of minus the log density (step 1e-6, tolerance 1e-7).
      double slopes[2] = {0, 0};
      add_hazard_prior_gradient(&bayes, x, slopes);
      for (int i = 0; i < 2; ++i) {
        double up[2] = {x[0], x[1]}, down[2] = {x[0], x[1]};
        up[i] += 1e-6;
        down[i] -= 1e-6;
        EXPECT_NEAR(slopes[i], -(log_density(type, up) - log_density(type, down)) / 2e-6, 1e-7) << i;
      }
    });
  }
}

}  // namespace
