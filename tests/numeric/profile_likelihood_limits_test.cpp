// The profile-likelihood limit search on objectives whose limits are known:
// a quadratic (closed form: the estimate -+ sqrt(chi2 L'H^-1 L)), a
// logistic likelihood checked against a root search of its profile written
// here, and the search's failure paths; and the Bunch-Kaufman factor it
// solves with.
#include "numeric/profile_likelihood_limits.h"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "host/host.h"
#include "missing_values.h"
#include "distributions.h"
#include "numeric/packed_indefinite.h"
#include "memory/pool_registry.h"
#include "support/module_host.h"

namespace {

size_t packed(int i, int j) { return i >= j ? size_t(i) * (i + 1) / 2 + j : size_t(j) * (j + 1) / 2 + i; }

// An objective with its gradient and Hessian, and the problem record's
// vectors.
struct Search {
  int n;
  // f at b, its gradient and packed Hessian; false where f is undefined.
  std::function<bool(const double* b, double* f, double* g, double* h)> model;
  std::vector<double> point, saved, gradient, hessian, direction, lower, upper;
  int32_t count = 0;
  int32_t objective_calls = 0;
  ProfileLimitProblem problem{};

  Search(int size, std::function<bool(const double*, double*, double*, double*)> objective_model, std::vector<double> estimate,
         std::vector<double> l)
      : n(size), model(std::move(objective_model)), point(std::move(estimate)), saved(size), gradient(size),
        hessian(packed(size, 0)), direction(std::move(l)), lower(size + 1, -7), upper(size + 1, -7) {
    problem.free_count = n;
    problem.max_evaluations = 25;
    problem.evaluation_count = &count;
    problem.point = point.data();
    problem.saved_point = saved.data();
    problem.gradient = gradient.data();
    problem.hessian = hessian.data();
    problem.direction_vector = direction.data();
    problem.lower_result = lower.data();
    problem.upper_result = upper.data();
    problem.singularity_tolerance = 1e-12;
    problem.convergence_tolerance = 1e-4;
    problem.limit_alpha = 0.05;
    double f = 0;
    model(point.data(), &f, gradient.data(), hessian.data());
    problem.objective_at_estimate = f;
  }

  static double objective(void* context, int32_t* failed) {
    auto* s = static_cast<Search*>(context);
    ++s->objective_calls;
    std::vector<double> g(s->n), h(packed(s->n, 0));
    double f = 0;
    if (!s->model(s->point.data(), &f, g.data(), h.data())) *failed = 1;
    return f;
  }
  static int32_t derivatives(void* context) {
    auto* s = static_cast<Search*>(context);
    double f = 0;
    return s->model(s->point.data(), &f, s->gradient.data(), s->hessian.data()) ? 0 : 1;
  }
  static void hook(void*) {}

  int32_t run() { return profile_likelihood_limits(this, &problem, &objective, &derivatives, &hook, nullptr); }
};

double chi2_95() {
  double q = 0;
  EXPECT_EQ(chi2_quantile(0.95, 1, &q), 0);
  return q;
}

// f = 1/2 (b - c)'H(b - c) + 10.
std::function<bool(const double*, double*, double*, double*)> quadratic(std::vector<double> h, std::vector<double> c) {
  return [h, c](const double* b, double* f, double* g, double* out) {
    const int n = int(c.size());
    *f = 10;
    for (int i = 0; i < n; ++i) {
      g[i] = 0;
      for (int j = 0; j < n; ++j) g[i] += h[packed(i, j)] * (b[j] - c[j]);
      *f += 0.5 * (b[i] - c[i]) * g[i];
    }
    std::copy(h.begin(), h.end(), out);
    return true;
  };
}

class ProfileLikelihoodLimitsTest : public ModuleHostTest {};

// For a quadratic the first Newton step lands on each limit: two
// evaluations per limit. H = [[4,1,.5],[1,3,-1],[.5,-1,2]], whose inverse
// is [[5,-2.5,-2.5],[-2.5,7.75,4.5],[-2.5,4.5,11]] / 16.25.
TEST_F(ProfileLikelihoodLimitsTest, QuadraticLimitsInTwoEvaluations) {
  const std::vector<double> h = {4, 1, 3, 0.5, -1, 2};
  const std::vector<double> c = {1, -2, 0.5};
  const double inverse[3][3] = {{5, -2.5, -2.5}, {-2.5, 7.75, 4.5}, {-2.5, 4.5, 11}};
  const std::vector<double> combinations[] = {{1, 0, 0}, {1, -1, 0.5}};
  for (const auto& l : combinations) {
    Search s(3, quadratic(h, c), c, l);
    double variance = 0, centre = 0;
    for (int i = 0; i < 3; ++i) {
      centre += l[i] * c[i];
      for (int j = 0; j < 3; ++j) variance += l[i] * inverse[i][j] / 16.25 * l[j];
    }
    const double half_width = std::sqrt(chi2_95() * variance);
    ASSERT_EQ(s.run(), 0);
    EXPECT_NEAR(s.lower[0], centre - half_width, 1e-12);
    EXPECT_NEAR(s.upper[0], centre + half_width, 1e-12);
    EXPECT_EQ(s.objective_calls, 4);
    // The points are the limits' points; `point` ends at the upper one.
    double at_lower = 0;
    for (int i = 0; i < 3; ++i) at_lower += l[i] * s.lower[1 + i];
    EXPECT_NEAR(at_lower, s.lower[0], 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.point[i], s.upper[1 + i]);
  }
}

// alpha = 1 asks for no rise: both limits are the estimate.
TEST_F(ProfileLikelihoodLimitsTest, AlphaOneGivesTheEstimate) {
  Search s(2, quadratic({2, 0.5, 1}, {3, 4}), {3, 4}, {1, 1});
  s.problem.limit_alpha = 1;
  ASSERT_EQ(s.run(), 0);
  EXPECT_NEAR(s.lower[0], 7, 1e-12);
  EXPECT_NEAR(s.upper[0], 7, 1e-12);
}

// The logistic likelihood of y on x: the limits of the slope are the roots
// of 2 (l(b_hat) - l_p(b1)) = chi2(0.95; 1), found here by bisection on the
// profile log likelihood l_p (the intercept maximised by Newton steps).
const std::vector<double> kX = {0.5, 1.2, 1.9, 2.4, 3.1, 3.3, 4.0, 4.8, 5.5, 6.1};
const std::vector<double> kY = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1};

bool logistic(const double* b, double* f, double* g, double* h) {
  *f = 0;
  g[0] = g[1] = 0;
  h[0] = h[1] = h[2] = 0;
  for (size_t k = 0; k < kY.size(); ++k) {
    const double eta = b[0] + b[1] * kX[k];
    const double mu = 1 / (1 + std::exp(-eta));
    *f -= kY[k] * eta - std::log1p(std::exp(eta));
    g[0] -= kY[k] - mu;
    g[1] -= (kY[k] - mu) * kX[k];
    const double w = mu * (1 - mu);
    h[0] += w;
    h[1] += w * kX[k];
    h[2] += w * kX[k] * kX[k];
  }
  return true;
}

// The intercept by Newton steps, each halved until the objective falls.
double profile_objective(double slope) {
  double b[2] = {0, slope}, f, g[2], h[3];
  logistic(b, &f, g, h);
  for (int i = 0; i < 100; ++i) {
    double step = g[0] / h[0], trial[2] = {b[0] - step, slope}, ft, gt[2], ht[3];
    logistic(trial, &ft, gt, ht);
    while (ft > f && std::fabs(step) > 1e-300) {
      step /= 2;
      trial[0] = b[0] - step;
      logistic(trial, &ft, gt, ht);
    }
    b[0] = trial[0];
    f = ft;
    g[0] = gt[0];
    h[0] = ht[0];
  }
  return f;
}

double profile_root(double inside, double outside, double target) {
  for (int i = 0; i < 200; ++i) {
    const double middle = (inside + outside) / 2;
    (profile_objective(middle) < target ? inside : outside) = middle;
  }
  return (inside + outside) / 2;
}

TEST_F(ProfileLikelihoodLimitsTest, LogisticSlopeLimitsAreTheProfileRoots) {
  const std::vector<double> estimate = {-2.30007419135666691, 0.70408841424099788};
  Search s(2, &logistic, estimate, {0, 1});
  ASSERT_EQ(s.run(), 0);
  const double target = s.problem.objective_at_estimate + chi2_95() / 2;
  const double lower = profile_root(estimate[1], estimate[1] - 5, target);
  const double upper = profile_root(estimate[1], estimate[1] + 5, target);
  // PLCONV bounds the gap of the objective; at these slopes the profile
  // rises by about 2 per unit, so the limits lie within PLCONV.
  EXPECT_NEAR(s.lower[0], lower, 1e-4);
  EXPECT_NEAR(s.upper[0], upper, 1e-4);
  EXPECT_LT(s.lower[0], estimate[1]);
  EXPECT_GT(s.upper[0], estimate[1]);
}

// Failures: no evaluations allowed; an objective that fails away from the
// estimate (every step is halved until the limit); work memory refused.
TEST_F(ProfileLikelihoodLimitsTest, FailedSearchesLeaveMissingLimits) {
  Search none(2, quadratic({2, 0, 2}, {0, 0}), {0, 0}, {1, 0});
  none.problem.max_evaluations = 0;
  EXPECT_EQ(none.run(), 2);
  EXPECT_EQ(none.objective_calls, 0);
  EXPECT_TRUE(is_missing(none.lower[0]));
  EXPECT_TRUE(is_missing(none.upper[0]));

  auto near_only = [](const double* b, double* f, double* g, double* h) {
    if (std::fabs(b[0]) > 1e-9) return false;
    return quadratic({2}, {0})(b, f, g, h);
  };
  Search failing(1, near_only, {0}, {1});
  failing.problem.max_evaluations = 12;
  EXPECT_EQ(failing.run(), 2);
  EXPECT_EQ(failing.objective_calls, 24);
  EXPECT_TRUE(is_missing(failing.lower[0]));
  EXPECT_TRUE(is_missing(failing.upper[0]));

  Search refused(1, quadratic({2}, {0}), {0}, {1});
  host_.pools().set_refusing_all(true);
  EXPECT_EQ(refused.run(), 1);
  host_.pools().set_refusing_all(false);
  EXPECT_EQ(refused.lower[0], -7);
  EXPECT_EQ(refused.objective_calls, 0);
}

// [[0, 1], [1, 0]] takes one 2 x 2 pivot: inertia one positive, one
// negative, determinant -1; a pivot within the tolerance is singular.
TEST_F(ProfileLikelihoodLimitsTest, IndefiniteFactorAndItsInertia) {
  std::vector<double> a = {0, 1, 0};
  int32_t pivots[2];
  PivotInertia inertia{};
  EXPECT_EQ(factor_packed_indefinite(2, 1e-12, &inertia, a.data(), pivots), 0);
  EXPECT_LT(pivots[0], 0);
  EXPECT_EQ(pivots[0], pivots[1]);
  EXPECT_EQ(inertia.positive_count, 1);
  EXPECT_EQ(inertia.negative_count, 1);
  EXPECT_EQ(inertia.determinant_mantissa, -1);
  EXPECT_EQ(inertia.determinant_exponent, 0);
  double b[2] = {2, 3};
  solve_packed_indefinite(2, 1, 1, a.data(), b, pivots);
  EXPECT_DOUBLE_EQ(b[0], 3);
  EXPECT_DOUBLE_EQ(b[1], 2);

  // diag(250, 1e-13): determinant 2.5e-11 by mantissa and exponent until
  // the tolerance makes the second pivot singular.
  std::vector<double> d = {250, 0, 1e-13};
  EXPECT_EQ(factor_packed_indefinite(2, 1e-14, &inertia, d.data(), pivots), 0);
  EXPECT_NEAR(inertia.determinant_mantissa, 2.5, 1e-12);
  EXPECT_EQ(inertia.determinant_exponent, -11);
  d = {250, 0, 1e-13};
  EXPECT_EQ(factor_packed_indefinite(2, 1e-12, &inertia, d.data(), pivots), 1);
  EXPECT_EQ(inertia.determinant_mantissa, 0);
  EXPECT_EQ(inertia.zero_count, 1);
}

}  // namespace
