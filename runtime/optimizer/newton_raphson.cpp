#include "optimizer/newton_raphson.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "optimizer/lapack_routines.h"
#include "packed_index.h"

namespace rt::optimizer {
namespace {

// Sufficient decrease of the line search: f(y + a d) <= f(y) + c a g'd.
constexpr double kArmijoFraction = 1e-4;
// Step halvings before the ridge is raised: a step of a millionth.
constexpr int kMaxHalvings = 20;
// Ridge raises before the run gives up: the ridge then exceeds the
// Hessian's diagonal by twenty-odd orders, a tiny steepest-descent step.
constexpr int kMaxRidgeRaises = 30;
constexpr double kRidgeGrowth = 10.0;
// The part of the largest diagonal element (at least 1) that every ridge
// adds, so that a ridge also shortens a step of a positive definite
// Hessian that the line search could not use.
constexpr double kRidgeStart = 1e-3;
// A Cholesky pivot at most this fraction of its diagonal element counts as
// zero: the matrix is not positive definite.
constexpr double kPivotTolerance = 1e-14;
// The finishing steps: from a converged point two or three squarings of
// the error reach double precision.
constexpr int32_t kMostFinishingSteps = 3;
// A finishing step may raise the objective by this part of its size, the
// rounding of an objective summed over many terms, and still be kept.
constexpr double kRoundingRise = 1e-14;

// From this order on the factorisation is LAPACK's blocked one on the
// unpacked matrix: the packed loops below take n^3/3 scalar operations
// with no reuse of the cache, some seconds at a few thousand parameters.
constexpr int32_t kSmallestBlockedOrder = 128;

// The blocked factorisation of the packed `factor` in place, with the
// pivot test of the loops below. False when a pivot fails it or LAPACK
// cannot be had.
bool factor_blocked(std::vector<double>& factor, int32_t m) {
  DpotrfRoutine* const dpotrf = lapack_dpotrf();
  if (dpotrf == nullptr) return false;
  // Column-major, the upper triangle: element (j, i), j <= i, is the
  // packed (i, j), so that U' is the lower factor by rows.
  std::vector<double> full(static_cast<size_t>(m) * m, 0.0);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j <= i; ++j) full[static_cast<size_t>(i) * m + j] = factor[packed_index(i, j)];
  int info = 0;
  dpotrf("U", &m, full.data(), &m, &info, 1);
  if (info != 0) return false;
  for (int32_t i = 0; i < m; ++i) {
    const double root = full[static_cast<size_t>(i) * m + i];
    if (!(root * root > kPivotTolerance * std::fabs(factor[packed_index(i, i)]))) return false;
    for (int32_t j = 0; j <= i; ++j) factor[packed_index(i, j)] = full[static_cast<size_t>(i) * m + j];
  }
  return true;
}

// The Cholesky factor of H + r I (packed by rows, m x m), in `factor` as a
// lower triangle by rows. False when a pivot is not positive.
bool factor_positive_definite(const std::vector<double>& h, int32_t m, double ridge, std::vector<double>& factor) {
  factor.assign(h.begin(), h.end());
  for (int32_t i = 0; i < m; ++i) factor[packed_index(i, i)] += ridge;
  if (m >= kSmallestBlockedOrder) return factor_blocked(factor, m);
  for (int32_t j = 0; j < m; ++j) {
    const double original = factor[packed_index(j, j)];
    double d = original;
    for (int32_t k = 0; k < j; ++k) d -= factor[packed_index(j, k)] * factor[packed_index(j, k)];
    if (!(d > kPivotTolerance * std::fabs(original)) || d <= 0) return false;
    const double root = std::sqrt(d);
    factor[packed_index(j, j)] = root;
    for (int32_t i = j + 1; i < m; ++i) {
      double s = factor[packed_index(i, j)];
      for (int32_t k = 0; k < j; ++k) s -= factor[packed_index(i, k)] * factor[packed_index(j, k)];
      factor[packed_index(i, j)] = s / root;
    }
  }
  return true;
}

// d = -(L L')^-1 g.
void solve_newton_step(const std::vector<double>& factor, int32_t m, const std::vector<double>& g,
                       std::vector<double>& d) {
  for (int32_t i = 0; i < m; ++i) {
    double s = -g[i];
    for (int32_t k = 0; k < i; ++k) s -= factor[packed_index(i, k)] * d[k];
    d[i] = s / factor[packed_index(i, i)];
  }
  for (int32_t i = m - 1; i >= 0; --i) {
    double s = d[i];
    for (int32_t k = i + 1; k < m; ++k) s -= factor[packed_index(k, i)] * d[k];
    d[i] = s / factor[packed_index(i, i)];
  }
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double max_abs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// max_j |g_j| / sqrt(|f| H_jj), NaN when a diagonal element is not positive.
double scaled_gradient(const std::vector<double>& g, const std::vector<double>& h, double f) {
  double largest = 0;
  for (size_t j = 0; j < g.size(); ++j) {
    const double scale = std::fabs(f) * h[packed_diagonal_index(static_cast<int64_t>(j))];
    if (!(scale > 0)) return std::numeric_limits<double>::quiet_NaN();
    largest = std::max(largest, std::fabs(g[j]) / std::sqrt(scale));
  }
  return largest;
}

// The first ridge: twice what lifts the Gershgorin bound of H's smallest
// eigenvalue to zero, so that the ridged Hessian is positive definite with
// its smallest eigenvalue about as far above zero as H's was below.
double first_ridge(const std::vector<double>& h, int32_t m) {
  double largest = 1.0, lowest = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    double radius = 0;
    for (int32_t j = 0; j < m; ++j)
      if (j != i) radius += std::fabs(h[packed_symmetric_index(i, j)]);
    lowest = std::min(lowest, h[packed_index(i, i)] - radius);
    largest = std::max(largest, std::fabs(h[packed_index(i, i)]));
  }
  return -2 * lowest + kRidgeStart * largest;
}

}  // namespace

int32_t finish_with_newton_steps(ObjectiveEvaluation& evaluation, std::vector<double>& y) {
  const int32_t m = evaluation.size();
  std::vector<double> g(static_cast<size_t>(m)), h(packed_triangle_count(m)), factor, d(static_cast<size_t>(m)),
      trial(static_cast<size_t>(m)), trial_g(static_cast<size_t>(m)), trial_h(packed_triangle_count(m));
  double f = 0, trial_f = 0;
  if (m == 0 || !evaluation.hessian(y.data(), &f, g.data(), h.data())) return 0;
  int32_t kept = 0;
  for (; kept < kMostFinishingSteps && !evaluation.function_limit_reached(); ++kept) {
    if (!factor_positive_definite(h, m, 0.0, factor)) break;
    solve_newton_step(factor, m, g, d);
    for (int32_t i = 0; i < m; ++i) trial[i] = y[i] + d[i];
    if (!evaluation.hessian(trial.data(), &trial_f, trial_g.data(), trial_h.data())) break;
    if (!(max_abs(trial_g) < max_abs(g)) || trial_f > f + kRoundingRise * std::fabs(f)) break;
    y.swap(trial);
    g.swap(trial_g);
    h.swap(trial_h);
    f = trial_f;
  }
  return kept;
}

TechniqueOutcome run_newton_raphson(ObjectiveEvaluation& evaluation, const OptimizerOptionsRecord& options) {
  const int32_t m = evaluation.size();
  const int32_t n = evaluation.space().size();
  const int32_t max_iterations = options.max_iterations >= 0 ? options.max_iterations : kNewtonDefaultIterations;
  TechniqueOutcome out;
  std::vector<double> y = evaluation.space().start();
  std::vector<double> g(static_cast<size_t>(m)), h(packed_triangle_count(m)), factor, d(static_cast<size_t>(m)),
      trial(static_cast<size_t>(m)), x(static_cast<size_t>(n)), previous_x(static_cast<size_t>(n));
  double f = 0;
  out.solution = y;
  if (!evaluation.hessian(y.data(), &f, g.data(), h.data())) {
    out.status = kRunStartUnusable;
    return out;
  }
  IterateMeasures measures = measures_at_start(f, max_abs(g));
  evaluation.space().point(y.data(), x.data());
  double ridge = 0, step = 1;
  for (int32_t iteration = 0;; ++iteration) {
    out.iterations = iteration;
    out.max_abs_gradient = measures.max_abs_gradient;
    out.history.push_back({iteration, evaluation.calls(), f, iteration == 0 ? 0.0 : measures.previous_objective - f,
                           measures.max_abs_gradient, ridge, step});
    const bool positive_definite = factor_positive_definite(h, m, 0.0, factor);
    if (positive_definite) {
      solve_newton_step(factor, m, g, d);
      measures.newton_decrement = -dot(g, d);
    }
    measures.scaled_gradient = scaled_gradient(g, h, f);
    if (convergence_met(options, measures, iteration, &out.met)) return out;
    if (iteration >= max_iterations) {
      out.status = kRunIterationLimit;
      return out;
    }
    // The step: a ridge only while no step length lowers the objective.
    ridge = positive_definite ? 0.0 : first_ridge(h, m);
    bool accepted = false;
    double trial_f = 0;
    for (int raise = 0; raise <= kMaxRidgeRaises && !accepted; ++raise) {
      if (ridge > 0 && !factor_positive_definite(h, m, ridge, factor)) {
        ridge *= kRidgeGrowth;
        continue;
      }
      solve_newton_step(factor, m, g, d);
      const double slope = dot(g, d);
      step = 1;
      for (int halving = 0; halving <= kMaxHalvings; ++halving, step /= 2) {
        if (evaluation.function_limit_reached() || evaluation.time_limit_reached()) {
          out.status = evaluation.time_limit_reached() ? kRunTimeLimit : kRunFunctionLimit;
          return out;
        }
        for (int32_t i = 0; i < m; ++i) trial[i] = y[i] + step * d[i];
        if (evaluation.value(trial.data(), &trial_f) && trial_f <= f + kArmijoFraction * step * slope) {
          accepted = true;
          break;
        }
      }
      if (!accepted) ridge = ridge > 0 ? ridge * kRidgeGrowth : first_ridge(h, m);
    }
    if (!accepted) {
      out.status = kRunNoProgress;
      return out;
    }
    const double previous_f = f;
    y = trial;
    out.solution = y;
    if (!evaluation.hessian(y.data(), &f, g.data(), h.data())) {
      out.status = kRunEvaluationFailed;
      return out;
    }
    previous_x = x;
    evaluation.space().point(y.data(), x.data());
    measures = measures_at_start(f, max_abs(g));
    measures.previous_objective = previous_f;
    measure_change(x, previous_x, &measures);
  }
}

}  // namespace rt::optimizer
