// The Newton-Raphson loops on log likelihoods of known maximum, written
// straight into the derivative block: convergence from far away (where a
// full Newton step overshoots), the iteration limit, the criteria, a
// singular design, and the point everything describes after a failure.
#include "fit/newton_raphson.h"

#include <cmath>
#include <string>
#include <vector>

#include "likelihood/derivative_block.h"
#include "fit/pivot_sweeps.h"
#include "frontend/statements/model_statement_parts.h"
#include "support/module_host.h"

namespace {

// log L = sum_i -log cosh(x_i'beta - t_i) over the rows x_i of a design X:
// U = X' (-tanh r), I = X' diag(sech^2 r) X, r = X beta - t. With X square
// and invertible the maximum is X^-1 t. A Newton step from |r| above about
// 1.09 overshoots, so far starts need step halving or ridging.
struct SmoothModel {
  std::vector<std::vector<double>> rows;
  std::vector<double> targets;
  bool reversed_score = false;  // a score pointing downhill: no step is ever good
};
SmoothModel* g_model = nullptr;
int g_evaluations = 0;

void evaluate_smooth(ProcedureState* state, double* beta) {
  ++g_evaluations;
  const SmoothModel& m = *g_model;
  const int32_t p = state->data.param_count;
  double* block = state->fit.derivative_block;
  std::fill(block, block + derivative_block_length(p), 0.0);
  double loglik = 0.0;
  for (size_t i = 0; i < m.rows.size(); ++i) {
    double r = -m.targets[i];
    for (int32_t j = 0; j < p; ++j) r += m.rows[i][j] * beta[j];
    loglik -= std::log(std::cosh(r));
    const double slope = (m.reversed_score ? 1.0 : -1.0) * std::tanh(r);
    const double weight = 1.0 / (std::cosh(r) * std::cosh(r));
    for (int32_t a = 0; a < p; ++a) {
      block[score_row_offset(p) + a] += m.rows[i][a] * slope;
      for (int32_t b = 0; b <= a; ++b) block[packed_triangle_count(a) + b] += weight * m.rows[i][a] * m.rows[i][b];
    }
  }
  for (int32_t j = 0; j < p; ++j) block[singularity_scales_offset(p) + j] = 1000.0 * block[packed_diagonal_index(j)];
  state->fit.log_likelihood = loglik;
}

class NewtonRaphsonTest : public ModuleHostTest {
 protected:
  void prepare(SmoothModel model) {
    model_ = std::move(model);
    g_model = &model_;
    const int32_t p = static_cast<int32_t>(model_.rows.empty() ? 0 : model_.rows[0].size());
    beta_.assign(3 * p + 1, 0.0);
    block_.assign(derivative_block_length(p), 0.0);
    work_block_.assign(derivative_block_length(p), 0.0);
    sweep_status_.assign(2 * p + 2, '0');
    param_status_.assign(p + 1, '0');
    start_status_.assign(p + 1, '0');
    index_list_.assign(p + 1, 0);
    sweep_work_.assign(p + 1, 0.0);
    state_ = ProcedureState{};
    state_.data.param_count = p;
    state_.fit.beta = beta_.data();
    state_.fit.derivative_block = block_.data();
    state_.fit.newton_work_block = work_block_.data();
    state_.fit.sweep_status = sweep_status_.data();
    state_.fit.param_status = param_status_.data();
    state_.fit.start_sweep_status = start_status_.data();
    state_.fit.swept_index_list = index_list_.data();
    state_.fit.host_sweep_work = sweep_work_.data();
    state_.settings.singular = 1e-12;
    state_.settings.maxiter = 25;
    state_.settings.halving_limit = 50;
    state_.settings.ridging = 1;
    state_.settings.criteria = kCriterionGconv;
    state_.settings.gconv = 1e-8;
    state_.settings.absfconv = 1e-6;
    state_.settings.xconv = 1e-3;
    state_.settings.noprint = 1;
  }

  // The null model at beta = 0, then a fit from `start` (an INITIAL
  // vector when given).
  int32_t fit(const std::vector<double>& start = {}) {
    int32_t result = -1;
    run_step([&] {
      evaluate_smooth(&state_, state_.fit.beta);
      state_.fit.null_log_likelihood = state_.fit.log_likelihood;
      if (!start.empty()) state_.fit.initial_vector = const_cast<double*>(start.data());
      g_evaluations = 0;
      // The fits here print no history and have no competing risks: nothing
      // follows them.
      result = fit_newton_raphson(&state_, &evaluate_smooth, param_status_.data(), 0, FitFollowUp{});
    });
    return result;
  }

  double loglik_at(const double* beta) const {
    double loglik = 0.0;
    for (size_t i = 0; i < model_.rows.size(); ++i) {
      double r = -model_.targets[i];
      for (int32_t j = 0; j < state_.data.param_count; ++j) r += model_.rows[i][j] * beta[j];
      loglik -= std::log(std::cosh(r));
    }
    return loglik;
  }
  double score(int32_t j) const { return block_[score_row_offset(state_.data.param_count) + j]; }

  SmoothModel model_;
  ProcedureState state_{};
  std::vector<double> beta_, block_, work_block_, sweep_work_;
  std::string sweep_status_, param_status_, start_status_;
  std::vector<int32_t> index_list_;
};

// x'beta rows [1 0; 1 1]: the maximum is beta = (t0, t1 - t0) = (4, -6).
SmoothModel two_parameters() { return {{{1, 0}, {1, 1}}, {4, -2}}; }

TEST_F(NewtonRaphsonTest, BothLoopsReachTheMaximumFromAFarStart) {
  for (const int32_t ridging : {0, 1, 2}) {
    prepare(two_parameters());
    state_.settings.ridging = ridging;
    state_.settings.criteria = kCriterionGconv;
    state_.settings.gconv = 1e-16;
    EXPECT_EQ(fit(), kNewtonConverged) << ridging;
    EXPECT_NEAR(beta_[0], 4.0, 1e-9) << ridging;
    EXPECT_NEAR(beta_[1], -6.0, 1e-9) << ridging;
    EXPECT_EQ(state_.fit.fit_status, 0);
    EXPECT_EQ(state_.fit.swept_count, 2);
    // The covariance is the inverse information at the estimates: there
    // r = 0 and I = X'X = [[2, 1], [1, 1]], whose inverse is [[1, -1], [-1, 2]].
    EXPECT_NEAR(state_.fit.covariance[0], 1.0, 1e-9);
    EXPECT_NEAR(state_.fit.covariance[1], -1.0, 1e-9);
    EXPECT_NEAR(state_.fit.covariance[2], 2.0, 1e-9);
  }
}

TEST_F(NewtonRaphsonTest, GlobalScoreTestIsTakenAtTheStartBlock) {
  prepare(two_parameters());
  fit();
  // At beta = 0: r = -t, U = X'tanh(t), I = X' sech^2(t) X; the statistic
  // is U'I^-1 U, here with the closed-form inverse of a 2 x 2 matrix.
  const double u0 = std::tanh(4) + std::tanh(-2), u1 = std::tanh(-2);
  const double w0 = 1 / std::pow(std::cosh(4), 2), w1 = 1 / std::pow(std::cosh(-2), 2);
  const double i00 = w0 + w1, i01 = w1, i11 = w1, det = i00 * i11 - i01 * i01;
  const double expected = (i11 * u0 * u0 - 2 * i01 * u0 * u1 + i00 * u1 * u1) / det;
  EXPECT_NEAR(state_.fit.global_score, expected, 1e-9 * expected);
  EXPECT_EQ(state_.fit.global_score_df, 2);
}

TEST_F(NewtonRaphsonTest, IterationLimitStopsAsTheLoopsSay) {
  // Ridging: MAXITER=0 tests the start and takes no step.
  prepare(two_parameters());
  state_.settings.maxiter = 0;
  EXPECT_EQ(fit(), kNewtonIterationLimit);
  EXPECT_EQ(beta_[0], 0.0);
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_EQ(state_.fit.fit_status, 2);
  EXPECT_EQ(state_.ledger.completion_code, 4);
  // Step halving: MAXITER=0 still takes the one step of iteration 0.
  prepare(two_parameters());
  state_.settings.ridging = 0;
  state_.settings.maxiter = 0;
  EXPECT_EQ(fit(), kNewtonIterationLimit);
  EXPECT_NE(beta_[0], 0.0);
  EXPECT_EQ(state_.fit.log_likelihood, loglik_at(beta_.data()));
}

TEST_F(NewtonRaphsonTest, TheFirstCriterionPassedEndsTheFit) {
  // ABSFCONV and XCONV together: the loose ABSFCONV passes first and is the
  // one named; a tight XCONV alone needs more iterations.
  prepare(two_parameters());
  state_.settings.criteria = kCriterionAbsfconv | kCriterionXconv;
  state_.settings.gconv = 0.0;
  state_.settings.absfconv = 1e-2;
  state_.settings.xconv = 1e-12;
  ASSERT_EQ(fit(), kNewtonConverged);
  EXPECT_NE(log_.back().find("ABSFCONV"), std::string::npos) << log_.back();
  const int loose = g_evaluations;
  prepare(two_parameters());
  state_.settings.criteria = kCriterionXconv;
  state_.settings.gconv = 0.0;
  state_.settings.xconv = 1e-12;
  ASSERT_EQ(fit(), kNewtonConverged);
  EXPECT_NE(log_.back().find("XCONV"), std::string::npos) << log_.back();
  EXPECT_GT(g_evaluations, loose);
  EXPECT_NEAR(beta_[1], -6.0, 1e-9);
}

TEST_F(NewtonRaphsonTest, NoParametersConvergesAtTheStart) {
  prepare({{}, {}});
  EXPECT_EQ(fit(), kNewtonConverged);
  EXPECT_EQ(g_evaluations, 0);
}

TEST_F(NewtonRaphsonTest, SingularDesignEstimatesTheRestAndKeepsTheDependentAtItsStart) {
  // Column 2 copies column 0: its start pivot is refused, it keeps 0 and is
  // marked unestimated, and the others reach the maximum of the model
  // without it.
  prepare({{{1, 0, 1}, {1, 1, 1}}, {4, -2}});
  state_.settings.gconv = 1e-16;
  EXPECT_EQ(fit(), kNewtonConverged);
  EXPECT_EQ(start_status_.substr(0, 3), "110");
  EXPECT_EQ(sweep_status_.substr(0, 3), "110");
  EXPECT_EQ(state_.fit.global_score_df, 2);
  EXPECT_EQ(state_.fit.swept_count, 2);
  EXPECT_EQ(beta_[2], 0.0);
  EXPECT_NEAR(beta_[0], 4.0, 1e-7);
  EXPECT_NEAR(beta_[1], -6.0, 1e-7);
}

TEST_F(NewtonRaphsonTest, AfterAFailedFitEverythingDescribesTheLastAcceptedPoint) {
  // A score that points downhill: no step (halved three times, or ridged up
  // to the limit) raises the log likelihood, so both loops fail at the
  // start, and the estimates, the log likelihood, the block and the
  // covariance all stay those of beta = 0.
  for (const int32_t ridging : {0, 1}) {
    SmoothModel model = two_parameters();
    model.reversed_score = true;
    prepare(model);
    state_.settings.ridging = ridging;
    state_.settings.halving_limit = 3;
    EXPECT_EQ(fit(), kNewtonNoAcceptableStep) << ridging;
    EXPECT_EQ(beta_[0], 0.0);
    EXPECT_EQ(beta_[1], 0.0);
    EXPECT_EQ(state_.fit.log_likelihood, state_.fit.null_log_likelihood);
    EXPECT_NEAR(score(0), std::tanh(-4) + std::tanh(2), 1e-15);
    EXPECT_EQ(state_.fit.fit_status, 2);
    EXPECT_EQ(state_.ledger.completion_code, 4);
  }
}

TEST_F(NewtonRaphsonTest, InitialValuesStartTheFitAndTheScoreTestStaysAtZero) {
  prepare(two_parameters());
  state_.settings.gconv = 1e-16;
  EXPECT_EQ(fit({3.9, -5.9}), kNewtonConverged);
  EXPECT_NEAR(beta_[0], 4.0, 1e-9);
  prepare(two_parameters());
  fit();
  const double from_zero = state_.fit.global_score;
  prepare(two_parameters());
  fit({3.9, -5.9});
  EXPECT_EQ(state_.fit.global_score, from_zero);
}

}  // namespace
