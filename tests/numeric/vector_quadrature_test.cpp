// Vector quadrature: closed forms in each mode, split-exponent rescaling,
// and failures that leave no result behind.
#include "numeric/vector_quadrature.h"

#include <bit>
#include <cmath>
#include <vector>

#include "support/module_host.h"

namespace {

constexpr double kE = 2.718281828459045;
constexpr uint64_t kMissingD1 = 0xFFFFD10000000000ull;

// One integral: the records on the test's stack, filled as the EXACT
// likelihood callers fill them, with the mode and range of the case.
struct Integral {
  explicit Integral(int32_t n, QuadratureIntegrandFn f, int32_t mode, double tolerance = 1e-5) : work(6 * n) {
    settings.tolerance = tolerance;
    settings.centre = 1.0;
    settings.initial_step = 1.0;
    settings.max_refinements = 10;
    settings.mode = mode;
    settings.relative_error = 1;
    settings.exponent_base = kE;
    settings.reference_exponent = -2147483647;
    settings.running_exponent = -2147483647;
    problem.settings = &settings;
    problem.dimension = n;
    problem.work = work.data();
    problem.integrand = f;
  }
  int32_t run() { return integrate_vector_function(&problem); }
  double result(int i) const { return work[i]; }

  QuadratureSettings settings{};
  QuadratureProblem problem{};
  std::vector<double> work;
  int calls = 0;
};

Integral& owner(QuadratureProblem* p) { return *static_cast<Integral*>(p->settings->integrand_data); }

int32_t exp_minus_x(double x, double, double* out, QuadratureProblem* p) {
  ++owner(p).calls;
  out[0] = std::exp(-x);
  return 0;
}

// t^(a-1) e^-t and t^a e^-t with a = 2.5.
int32_t gamma_integrands(double t, double, double* out, QuadratureProblem*) {
  out[0] = std::pow(t, 1.5) * std::exp(-t);
  out[1] = std::pow(t, 2.5) * std::exp(-t);
  return 0;
}

class QuadratureTest : public ModuleHostTest {};

TEST_F(QuadratureTest, ExponentialOverTheHalfLineConvergesAfterOneHalving) {
  Integral q(1, &exp_minus_x, 2);
  q.settings.integrand_data = &q;
  EXPECT_EQ(q.run(), 0);
  EXPECT_EQ(q.settings.status, 0);
  EXPECT_NEAR(q.result(0), 1.0, 1e-7);
  EXPECT_EQ(q.settings.step, 0.5);  // one refinement level
}

TEST_F(QuadratureTest, UpperIncompleteGammaIntegralsOfTwoComponentsAtOnce) {
  // Gamma(2.5) Q(2.5, 1.5) and Gamma(3.5) Q(3.5, 1.5), from 30-digit
  // arithmetic.
  Integral q(2, &gamma_integrands, 2, 1e-10);
  q.settings.lower = 1.5;
  q.settings.centre = 3.0;
  EXPECT_EQ(q.run(), 0);
  EXPECT_NEAR(q.result(0) / 0.9305194427867923908672414, 1.0, 1e-10);
  EXPECT_NEAR(q.result(1) / 2.94117302537977103475429, 1.0, 1e-10);
}

TEST_F(QuadratureTest, RealLineAndFiniteIntervalModes) {
  Integral normal(1, [](double x, double, double* out, QuadratureProblem*) {
    out[0] = std::exp(-x * x / 2);
    return 0;
  }, 1, 1e-10);
  normal.settings.centre = 0.3;
  EXPECT_EQ(normal.run(), 0);
  EXPECT_NEAR(normal.result(0) / std::sqrt(2 * M_PI), 1.0, 1e-12);

  // The tanh rule copes with the end-point singularity of sqrt(x).
  Integral root(1, [](double x, double, double* out, QuadratureProblem*) {
    out[0] = std::sqrt(x);
    return 0;
  }, 3, 1e-10);
  root.settings.lower = 0;
  root.settings.upper = 1;
  root.settings.centre = 0.5;
  EXPECT_EQ(root.run(), 0);
  EXPECT_NEAR(root.result(0) / (2.0 / 3), 1.0, 1e-10);
}

// e^-x returned divided by e^running_exponent, the exponent raised to 3 once
// x passes 2.
int32_t rescaled_exp(double x, double, double* out, QuadratureProblem* p) {
  QuadratureSettings& s = *p->settings;
  const int32_t wanted = x > 2 ? 3 : 0;
  if (s.running_exponent < wanted) s.running_exponent = wanted;
  out[0] = std::exp(-x - s.running_exponent);
  return 0;
}

TEST_F(QuadratureTest, RaisingTheRunningExponentRescalesWhatWasAccumulated) {
  Integral q(1, &rescaled_exp, 2);
  q.settings.rescale = 1;
  EXPECT_EQ(q.run(), 0);
  EXPECT_EQ(q.settings.running_exponent, 3);
  EXPECT_EQ(q.settings.reference_exponent, 3);
  EXPECT_NEAR(q.result(0) * std::pow(kE, 3), 1.0, 1e-7);
}

TEST_F(QuadratureTest, FailuresReportTheirStatusAndLeaveNoResult) {
  // Zero at the centre: status 1 after one evaluation.
  Integral zero(1, [](double, double, double* out, QuadratureProblem* p) {
    ++owner(p).calls;
    out[0] = 0.0;
    return 0;
  }, 2);
  zero.settings.integrand_data = &zero;
  EXPECT_EQ(zero.run(), 1);
  EXPECT_EQ(zero.settings.status, 1);
  EXPECT_EQ(zero.calls, 1);
  EXPECT_EQ(std::bit_cast<uint64_t>(zero.result(0)), kMissingD1);

  // No refinement allowed: not converged, status 4.
  Integral capped(1, &exp_minus_x, 2);
  capped.settings.integrand_data = &capped;
  capped.settings.max_refinements = 0;
  EXPECT_EQ(capped.run(), 4);
  EXPECT_EQ(capped.settings.status, 4);
  EXPECT_EQ(std::bit_cast<uint64_t>(capped.result(0)), kMissingD1);

  // An integrand that reports a failure during a refinement: status 2.
  Integral failing(1, [](double x, double, double* out, QuadratureProblem* p) {
    if (p->first_pass == 0 && x < 0.5) p->settings->status = 99;
    out[0] = std::exp(-x);
    return 0;
  }, 2);
  EXPECT_EQ(failing.run(), 2);
  EXPECT_EQ(std::bit_cast<uint64_t>(failing.result(0)), kMissingD1);

  // A mode that does not exist fails on the first level.
  Integral bad_mode(1, &exp_minus_x, 4);
  bad_mode.settings.integrand_data = &bad_mode;
  EXPECT_EQ(bad_mode.run(), 1);

  // No integrand: 100000 and the record untouched.
  Integral none(1, nullptr, 2);
  none.work[0] = 42;
  EXPECT_EQ(none.run(), 100000);
  EXPECT_EQ(none.settings.status, 0);
  EXPECT_EQ(none.result(0), 42.0);
}

}  // namespace
