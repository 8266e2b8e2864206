// The optimizer bridge on its own: problems whose optimum is known (a
// quadratic, a logistic likelihood fitted once by an independent package, a
// function with an indefinite Hessian at the start, constrained forms of
// both), driven through the handle's operations as the procedure drives
// them.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_objects.h"
#include "optimizer/lapack_routines.h"
#include "optimizer/optimizer_bridge.h"
#include "optimizer_records.h"
#include "statement_node.h"

namespace {

using rt::optimizer::optimizer_bridge_entry;

size_t packed(int i, int j) { return i >= j ? size_t(i) * (i + 1) / 2 + j : size_t(j) * (j + 1) / 2 + i; }

// A problem: f, g and the packed Hessian at x (n values). Returns false at a
// point where f is not defined.
struct Problem {
  int n = 0;
  std::function<bool(const double* x, double* f, double* g, double* h)> evaluate;
  // Linear constraints A x = b, row by row.
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
};

Problem* problem_of(OptimizerHandle* handle) {
  return static_cast<Problem*>(handle->results->problem->user_pointer);
}

int32_t evaluate(OptimizerHandle* handle, bool gradient, bool hessian) {
  Problem* p = problem_of(handle);
  OptimizerResults* r = handle->results;
  std::vector<double> g(size_t(p->n)), h(packed(p->n, 0));
  double f = 0;
  if (!p->evaluate(r->iteration->point, &f, g.data(), h.data())) return 1;
  r->problem->objective = f;
  r->iteration->objective = f;
  ++r->iteration->objective_calls;
  if (gradient) {
    std::copy(g.begin(), g.end(), r->problem->gradient);
    ++r->iteration->gradient_calls;
  }
  if (hessian) {
    std::copy(h.begin(), h.begin() + packed(p->n, 0), r->matrix->packed);
    ++r->iteration->hessian_calls;
  }
  return 0;
}
int32_t objective_callback(OptimizerHandle* h) { return evaluate(h, false, false); }
int32_t gradient_callback(OptimizerHandle* h) { return evaluate(h, true, false); }
int32_t hessian_callback(OptimizerHandle* h) { return evaluate(h, true, true); }
int32_t constraint_callback(OptimizerHandle* handle, int32_t i, double* row, double* rhs) {
  Problem* p = problem_of(handle);
  std::copy(p->rows[i].begin(), p->rows[i].end(), row);
  *rhs = p->rhs[i];
  return 0;
}

// f = 1/2 (x - c)' A (x - c) + 3.
Problem quadratic(std::vector<double> a_packed, std::vector<double> c) {
  Problem p;
  p.n = int(c.size());
  p.evaluate = [a_packed, c](const double* x, double* f, double* g, double* h) {
    const int n = int(c.size());
    *f = 3;
    for (int i = 0; i < n; ++i) {
      g[i] = 0;
      for (int j = 0; j < n; ++j) g[i] += a_packed[packed(i, j)] * (x[j] - c[j]);
      *f += 0.5 * (x[i] - c[i]) * g[i];
    }
    std::copy(a_packed.begin(), a_packed.end(), h);
    return true;
  };
  return p;
}

// Minus the log likelihood of a logistic regression on columns `columns`
// (an intercept column of ones first).
const std::vector<double> kX = {0.5, 1.2, 1.9, 2.4, 3.1, 3.3, 4.0, 4.8, 5.5, 6.1};
const std::vector<double> kZ = {1.0, 0.0, 2.0, 1.0, 0.5, 1.5, 0.0, 2.5, 1.0, 2.0};
const std::vector<double> kY = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1};

Problem logistic(std::vector<std::vector<double>> columns) {
  Problem p;
  p.n = int(columns.size());
  p.evaluate = [columns](const double* b, double* f, double* g, double* h) {
    const int n = int(columns.size());
    *f = 0;
    std::fill(g, g + n, 0.0);
    std::fill(h, h + packed(n, 0), 0.0);
    for (size_t k = 0; k < kY.size(); ++k) {
      double eta = 0;
      for (int j = 0; j < n; ++j) eta += b[j] * columns[j][k];
      const double mu = 1 / (1 + std::exp(-eta));
      *f -= kY[k] * eta - std::log1p(std::exp(eta));
      for (int i = 0; i < n; ++i) {
        g[i] -= (kY[k] - mu) * columns[i][k];
        for (int j = 0; j <= i; ++j) h[packed(i, j)] += mu * (1 - mu) * columns[i][k] * columns[j][k];
      }
    }
    return true;
  };
  return p;
}

std::vector<double> ones() { return std::vector<double>(kY.size(), 1.0); }

// Independent reference (a logistic-regression fit of a statistics package,
// convergence 1e-14): y on x, and y on x + z.
constexpr double kInterceptX = -2.30007419135666691, kSlopeX = 0.70408841424099788;
constexpr double kLogLikX = -5.5365190565271805;
constexpr double kVarInterceptX = 3.05920460208061451, kCovX = -0.77774489332892016, kVarSlopeX = 0.23986048323608208;
constexpr double kInterceptXZ = -2.29895546172253340, kSlopeXZ = 0.52418577340331096;
constexpr double kLogLikXZ = -5.7087404961267714;
constexpr double kCovXZ = -0.64531433232378599, kVarSlopeXZ = 0.14988712537048784;

class OptimizerBridgeTest : public ::testing::Test {
 protected:
  OptimizerBridgeTest() { EXPECT_EQ(optimizer_bridge_entry(&handle_, nullptr), 0); }
  ~OptimizerBridgeTest() override { operation<OptimizerCleanUpFn>(kOptimizerCleanUp)(&handle_); }

  template <class Fn>
  Fn operation(int32_t offset) {
    return reinterpret_cast<Fn>(handle_.operations->slot[offset / 8]);
  }

  // Sets the problem up as a restricted refit does: callbacks, size, a
  // start vector, constraints when the problem has them.
  void set_up(Problem& p, std::vector<double> start, bool with_hessian = true, bool with_objective = true) {
    if (live_) operation<OptimizerResetFn>(kOptimizerReset)(&handle_);
    live_ = true;
    start_ = std::move(start);
    OptimizerCallbacks* c = handle_.callbacks;
    c->objective = with_objective ? reinterpret_cast<void*>(&objective_callback) : nullptr;
    c->gradient = reinterpret_cast<void*>(&gradient_callback);
    c->hessian = with_hessian ? reinterpret_cast<void*>(&hessian_callback) : nullptr;
    OptimizerOptionsRecord* o = handle_.options;
    o->problem_size = p.n;
    o->start_vector = start_.data();
    o->user_pointer = &p;
    o->option_flags[0] = o->option_flags[1] = 1;
    if (!p.rows.empty()) {
      c->constraint_row = reinterpret_cast<void*>(&constraint_callback);
      o->has_constraints = 1;
      o->constraint_count = int32_t(p.rows.size());
    }
  }
  int32_t check() { return operation<OptimizerCheckFn>(kOptimizerCheck)(&handle_); }
  int32_t run() { return operation<OptimizerRunFn>(kOptimizerRun)(&handle_); }
  // The packed covariance operation's result of `mode`.
  std::vector<double> covariance(int32_t mode, int n, double* standard_errors = nullptr) {
    handle_.results->matrix->covariance_mode = mode;
    handle_.results->matrix->standard_errors = standard_errors;
    EXPECT_EQ(operation<OptimizerCovarianceFn>(kOptimizerCovariance)(&handle_), 0);
    const double* m = handle_.results->matrix->packed;
    return std::vector<double>(m, m + packed(n, 0));
  }
  double objective() const { return handle_.results->problem->objective; }
  std::string criterion() const { return handle_.results->iteration->criterion_name; }

  OptimizerHandle handle_{};
  std::vector<double> start_;
  bool live_ = false;
};

// f = 1/2 (x - c)'A(x - c): Newton-Raphson lands on c in one step; the
// quasi-Newton technique gets there too; the covariance is A and A^-1.
TEST_F(OptimizerBridgeTest, QuadraticOptimumAndItsCovariance) {
  const std::vector<double> a = {4, 1, 3, 0.5, -1, 2};  // [[4,1,.5],[1,3,-1],[.5,-1,2]]
  const std::vector<double> c = {1, -2, 0.5};
  Problem p = quadratic(a, c);
  for (int32_t technique : {kTechniqueNewtonRaphson, kTechniqueQuasiNewton}) {
    SCOPED_TRACE(technique);
    set_up(p, {0, 0, 0});
    handle_.options->technique = technique;
    ASSERT_EQ(check(), 0);
    ASSERT_EQ(run(), kRunConverged);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(start_[i], c[i], 1e-6);
      EXPECT_EQ(start_[i], handle_.results->iteration->point[i]);
    }
    EXPECT_NEAR(objective(), 3.0, 1e-10);
    if (technique == kTechniqueNewtonRaphson) {
      EXPECT_EQ(handle_.results->iteration->iterations, 1);
    }
    EXPECT_FALSE(criterion().empty());
    const std::vector<double> hessian = covariance(kCovarianceHessian, 3);
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(hessian[k], a[k], 1e-6);
  }
  // A^-1 by its cofactors: det = 4(6-1) - 1(2+0.5) + 0.5(-1-1.5) = 16.25.
  const double det = 16.25;
  const std::vector<double> inverse = {5 / det, -2.5 / det, 7.75 / det, -2.5 / det, 4.5 / det, 11 / det};
  double se[3];
  const std::vector<double> v = covariance(kCovarianceInverse, 3, se);
  for (size_t k = 0; k < inverse.size(); ++k) EXPECT_NEAR(v[k], inverse[k], 1e-12);
  EXPECT_NEAR(se[2], std::sqrt(11 / det), 1e-12);
}

// The logistic likelihood from zero: both techniques reach the reference
// fit within what their criteria allow, and the inverse Hessian is its
// covariance. GCONV=1E-8 (the default) leaves the log likelihood within
// 1e-8 |f| of its maximum, the estimates within about the square root of
// that; tighter criteria give the estimates to 1e-7 (where the objective
// stops changing in double precision, FCONV).
TEST_F(OptimizerBridgeTest, LogisticLikelihoodMatchesTheReferenceFit) {
  struct Case {
    int32_t technique;
    double gconv, absgconv;
    double tolerance;
  } cases[] = {
      {kTechniqueNewtonRaphson, 1e-8, 1e-5, 1e-3},
      {kTechniqueNewtonRaphson, 1e-16, 0, 1e-7},
      {kTechniqueQuasiNewton, 1e-8, 1e-5, 1e-3},
      {kTechniqueQuasiNewton, 0, 1e-10, 1e-7},
  };
  Problem p = logistic({ones(), kX});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.technique << " " << c.gconv << " " << c.absgconv);
    set_up(p, {0, 0});
    handle_.options->technique = c.technique;
    handle_.options->gconv = c.gconv;
    handle_.options->absgconv = c.absgconv;
    ASSERT_EQ(run(), kRunConverged);
    EXPECT_NEAR(start_[0], kInterceptX, c.tolerance);
    EXPECT_NEAR(start_[1], kSlopeX, c.tolerance);
    EXPECT_NEAR(-objective(), kLogLikX, 1e-7);
    const std::vector<double> v = covariance(kCovarianceInverse, 2);
    EXPECT_NEAR(v[0], kVarInterceptX, 10 * c.tolerance);
    EXPECT_NEAR(v[1], kCovX, 10 * c.tolerance);
    EXPECT_NEAR(v[2], kVarSlopeX, 10 * c.tolerance);
  }
}

// b_x = b_z as a linear constraint gives the fit on x + z; the covariance
// of the constrained fit is that fit's, spread over both columns.
TEST_F(OptimizerBridgeTest, LinearConstraintsHoldExactly) {
  for (int32_t technique : {kTechniqueNewtonRaphson, kTechniqueQuasiNewton}) {
    SCOPED_TRACE(technique);
    Problem p = logistic({ones(), kX, kZ});
    // The row twice: a dependent row changes nothing.
    p.rows = {{0, 1, -1}, {0, 2, -2}};
    p.rhs = {0, 0};
    set_up(p, {0, 0, 0});
    handle_.options->technique = technique;
    ASSERT_EQ(check(), 0);
    handle_.options->gconv = 1e-16;
    handle_.options->absgconv = 1e-10;
    ASSERT_EQ(run(), kRunConverged);
    EXPECT_EQ(handle_.results->iteration->constraint_rank, 1);
    EXPECT_NEAR(start_[0], kInterceptXZ, 1e-8);
    EXPECT_NEAR(start_[1], kSlopeXZ, 1e-8);
    EXPECT_NEAR(start_[1] - start_[2], 0.0, 1e-14);
    EXPECT_NEAR(-objective(), kLogLikXZ, 1e-12);
    const std::vector<double> v = covariance(kCovarianceInverse, 3);
    EXPECT_NEAR(v[packed(1, 1)], kVarSlopeXZ, 1e-7);
    EXPECT_NEAR(v[packed(2, 1)], kVarSlopeXZ, 1e-7);
    EXPECT_NEAR(v[packed(2, 0)], kCovXZ, 1e-7);
  }
}

// A constraint with a right-hand side: the feasible point nearest a start
// that is off the constraint, then the quadratic's constrained optimum
// (by its KKT conditions: x = c + A^-1 a l with a'x = 1).
TEST_F(OptimizerBridgeTest, ConstraintWithRightHandSide) {
  Problem p = quadratic({2, 0, 2}, {0, 0});
  p.rows = {{1, 1}};
  p.rhs = {1};
  set_up(p, {5, -7});
  ASSERT_EQ(run(), kRunConverged);
  EXPECT_NEAR(start_[0], 0.5, 1e-12);
  EXPECT_NEAR(start_[1], 0.5, 1e-12);
}

// Rows that contradict each other are refused by the check, and a run
// says so.
TEST_F(OptimizerBridgeTest, InconsistentConstraintsAreRefused) {
  Problem p = quadratic({2, 0, 2}, {0, 0});
  p.rows = {{1, 1}, {2, 2}};
  p.rhs = {1, 3};
  set_up(p, {0, 0});
  EXPECT_NE(check(), 0);
  EXPECT_EQ(run(), kRunInconsistentConstraints);
}

// A reset clears the constraints of the run before: the next run of the
// same callbacks is free.
TEST_F(OptimizerBridgeTest, ResetClearsTheConstraintsOfTheRunBefore) {
  Problem constrained = quadratic({2, 0, 2}, {0, 0});
  constrained.rows = {{1, 1}};
  constrained.rhs = {1};
  set_up(constrained, {0, 0});
  ASSERT_EQ(run(), kRunConverged);
  Problem free = quadratic({2, 0, 2}, {3, 4});
  set_up(free, {0, 0});
  EXPECT_EQ(handle_.options->has_constraints, 0);
  EXPECT_EQ(handle_.options->constraint_count, 0);
  EXPECT_EQ(handle_.callbacks->constraint_row, nullptr);
  ASSERT_EQ(run(), kRunConverged);
  EXPECT_NEAR(start_[0], 3, 1e-9);
  EXPECT_NEAR(start_[1], 4, 1e-9);
}

// f = x^4 - 2x^2 + y^2 from x = 0.1, where the Hessian is indefinite: the
// ridge turns the step downhill and the run ends at a minimum (x = 1).
TEST_F(OptimizerBridgeTest, RidgingPassesAnIndefiniteHessian) {
  Problem p;
  p.n = 2;
  p.evaluate = [](const double* x, double* f, double* g, double* h) {
    *f = std::pow(x[0], 4) - 2 * x[0] * x[0] + x[1] * x[1];
    g[0] = 4 * std::pow(x[0], 3) - 4 * x[0];
    g[1] = 2 * x[1];
    h[0] = 12 * x[0] * x[0] - 4;
    h[1] = 0;
    h[2] = 2;
    return true;
  };
  set_up(p, {0.1, 1});
  ASSERT_EQ(run(), kRunConverged);
  EXPECT_NEAR(start_[0], 1, 1e-4);
  EXPECT_NEAR(start_[1], 0, 1e-4);
  EXPECT_NEAR(objective(), -1, 1e-8);
}

// f = x - log x is undefined at x <= 0: a full Newton step from x = 3
// lands there, and the line search steps back.
TEST_F(OptimizerBridgeTest, LineSearchStepsBackFromUnusablePoints) {
  for (int32_t technique : {kTechniqueNewtonRaphson, kTechniqueQuasiNewton}) {
    SCOPED_TRACE(technique);
    Problem p;
    p.n = 1;
    p.evaluate = [](const double* x, double* f, double* g, double* h) {
      if (x[0] <= 0) return false;
      *f = x[0] - std::log(x[0]);
      g[0] = 1 - 1 / x[0];
      h[0] = 1 / (x[0] * x[0]);
      return true;
    };
    set_up(p, {3});
    handle_.options->technique = technique;
    ASSERT_EQ(run(), kRunConverged);
    EXPECT_NEAR(start_[0], 1, 1e-4);
  }
}

// Runs that cannot succeed end with a negative status: a start where the
// objective is undefined, and an iteration limit (NLOPTIONS MAXITER=).
TEST_F(OptimizerBridgeTest, FailedRunsReturnNegativeStatuses) {
  Problem nowhere;
  nowhere.n = 1;
  nowhere.evaluate = [](const double*, double*, double*, double*) { return false; };
  set_up(nowhere, {0});
  EXPECT_EQ(run(), kRunStartUnusable);
  EXPECT_TRUE(criterion().empty());

  Problem p = logistic({ones(), kX});
  set_up(p, {0, 0});
  handle_.options->max_iterations = 1;
  EXPECT_EQ(run(), kRunIterationLimit);
  handle_.options->technique = kTechniqueQuasiNewton;
  set_up(p, {0, 0});
  EXPECT_EQ(run(), kRunIterationLimit);
}

// A problem without free parameters is evaluated at its start.
TEST_F(OptimizerBridgeTest, NoFreeParameters) {
  Problem p = quadratic({}, {});
  set_up(p, {});
  ASSERT_EQ(check(), 0);
  ASSERT_EQ(run(), kRunConverged);
  EXPECT_EQ(objective(), 3.0);
  // Constraints that leave no freedom: the run evaluates the one point.
  Problem pinned = quadratic({2, 0, 2}, {0, 0});
  pinned.rows = {{1, 0}, {0, 1}};
  pinned.rhs = {1, 2};
  set_up(pinned, {0, 0});
  ASSERT_EQ(run(), kRunConverged);
  EXPECT_EQ(start_[1], 2.0);
  EXPECT_NEAR(objective(), 3 + 1 + 4, 1e-12);
}

// The check refuses what cannot run; a run of such a problem does not
// call any callback.
TEST_F(OptimizerBridgeTest, CheckRefusesProblemsThatCannotRun) {
  Problem p = quadratic({2}, {1});
  set_up(p, {0}, /*with_hessian=*/false);
  handle_.options->technique = kTechniqueNewtonRaphson;
  EXPECT_NE(check(), 0);
  EXPECT_EQ(run(), kRunRefused);
  EXPECT_EQ(handle_.results->iteration->objective_calls, 0);
  // The technique by the callbacks present: quasi-Newton without a Hessian.
  handle_.options->technique = kTechniqueNotSet;
  EXPECT_EQ(check(), 0);
  handle_.options->technique = 7;
  EXPECT_NE(check(), 0);
  handle_.options->technique = kTechniqueNotSet;
  handle_.options->start_vector = nullptr;
  EXPECT_NE(check(), 0);
  handle_.options->problem_size = -1;
  EXPECT_NE(check(), 0);
}

// Bounds on the parameters: the quasi-Newton technique ends on an active
// bound (the box's nearest point to the unbounded optimum of a separable
// quadratic); bounds that the optimum keeps leave it as it is under either
// technique; a start beyond a bound is moved onto it; the reset clears them;
// and the check refuses bounds that cannot be kept.
TEST_F(OptimizerBridgeTest, BoundsAreKeptByEveryIterate) {
  Problem p = quadratic({2, 0, 3}, {1, -2});
  std::vector<double> lower = {-10, -1}, upper = {0.5, 10};
  auto bound = [&] {
    handle_.options->has_bounds = 1;
    handle_.options->lower_bounds = lower.data();
    handle_.options->upper_bounds = upper.data();
  };
  set_up(p, {0, 0}, /*with_hessian=*/false);
  bound();
  handle_.options->technique = kTechniqueQuasiNewton;
  ASSERT_EQ(check(), 0);
  ASSERT_EQ(run(), kRunConverged);
  EXPECT_NEAR(start_[0], 0.5, 1e-8);
  EXPECT_NEAR(start_[1], -1, 1e-8);
  // f = (x - 1)^2 + 1.5 (y + 2)^2 + 3 at (0.5, -1).
  EXPECT_NEAR(objective(), 0.25 + 1.5 + 3, 1e-8);

  upper[0] = 5;
  lower[1] = -5;
  for (int32_t technique : {kTechniqueNewtonRaphson, kTechniqueQuasiNewton}) {
    SCOPED_TRACE(technique);
    set_up(p, {9, 0});
    bound();
    handle_.options->technique = technique;
    ASSERT_EQ(run(), kRunConverged);
    EXPECT_NEAR(start_[0], 1, 1e-7);
    EXPECT_NEAR(start_[1], -2, 1e-7);
  }
  set_up(p, {9, 0});
  EXPECT_EQ(handle_.options->has_bounds, 0);
  EXPECT_EQ(handle_.options->lower_bounds, nullptr);

  bound();
  lower[0] = 6;
  EXPECT_NE(check(), 0);
  lower[0] = -10;
  handle_.options->upper_bounds = nullptr;
  EXPECT_NE(check(), 0);
}

// Without the Hessian callback the covariance operation differentiates the
// gradient.
TEST_F(OptimizerBridgeTest, CovarianceWithoutHessianCallback) {
  Problem p = logistic({ones(), kX});
  set_up(p, {0, 0}, /*with_hessian=*/false, /*with_objective=*/false);
  ASSERT_EQ(run(), kRunConverged);
  const std::vector<double> v = covariance(kCovarianceInverse, 2);
  EXPECT_NEAR(v[0], kVarInterceptX, 1e-4);
  EXPECT_NEAR(v[2], kVarSlopeX, 1e-5);
}

// The NLOPTIONS statement: its technique, limits, criteria and printing.
TEST_F(OptimizerBridgeTest, NloptionsStatementSetsTheOptions) {
  StatementOptions slots{};
  StatementNode node{};
  node.options = &slots;
  auto number = [&](int k, double v) {
    slots.slot[k].present = kSlotValue;
    slots.slot[k].kind = kSlotKindNumber;
    slots.slot[k].value.number = v;
  };
  slots.slot[1].present = kSlotConstant;
  slots.slot[1].value.number = 5;  // QUANEW
  number(2, 7);
  number(11, 1e-12);
  number(3, 1e12);                 // beyond 32 bits: no limit
  node.flags[0] = 0x40;            // PHISTORY
  using OptionsFn = int32_t (*)(OptimizerHandle*, OptimizerOptionsRecord*, StatementNode*);
  auto apply = operation<OptionsFn>(kOptimizerOptions);
  ASSERT_EQ(apply(&handle_, handle_.options, &node), 0);
  EXPECT_EQ(handle_.options->technique, kTechniqueQuasiNewton);
  EXPECT_EQ(handle_.options->max_iterations, 7);
  EXPECT_EQ(handle_.options->max_function_calls, INT32_MAX);
  EXPECT_EQ(handle_.options->gconv, 1e-12);
  EXPECT_EQ(handle_.options->print_level, kPrintHistory);
  // A reset keeps them.
  operation<OptimizerResetFn>(kOptimizerReset)(&handle_);
  EXPECT_EQ(handle_.options->technique, kTechniqueQuasiNewton);
  EXPECT_EQ(handle_.options->gconv, 1e-12);
  // A technique the optimizer does not have is refused.
  slots.slot[1].value.number = 7;  // NMSIMP
  EXPECT_NE(apply(&handle_, handle_.options, &node), 0);
}

// The optimizer's LAPACK is loaded when first needed: the configured library
// gives the routine, and a library that cannot be loaded gives none, with the
// reason on the log, so that constrained runs fail instead of crashing.
TEST(LapackRoutinesTest, LoadsTheConfiguredLibraryAndRefusesAMissingOne) {
  EXPECT_NE(rt::optimizer::lapack_dgesvd(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(rt::optimizer::load_dgesvd("/nonexistent/liblapack-missing.so"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("dgesvd_ cannot be loaded"), std::string::npos);
}

}  // namespace
