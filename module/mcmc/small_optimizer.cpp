// Newton iterations with a ridge and a backtracking line search.
//
// Each iteration factors the packed Hessian by Cholesky rows; a pivot at or
// below g = tolerance x max(0, largest diagonal) means "not positive
// definite", and the iteration retries with a ridge
//   rho = lambda ||H||_F-ish / (number of packed elements)   (1 when tiny)
// added to the diagonal, lambda growing by ridge_factor from ridge_start up
// to ridge_limit. The step s = -H^-1 g is then shortened by halving until
// the objective falls by at least 0.05 alpha (-g's).
#include "mcmc/small_optimizer.h"

#include <algorithm>
#include <cmath>

#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

constexpr double kNegligibleStep = 1.110223024625157e-13;
constexpr double kStepFloor = 1.110223024625157e-13;
constexpr double kLargestStep = 10.0;
constexpr double kSufficientDecrease = 0.05;

struct Newton {
  void* problem;
  SmallOptimizerWork& w;
  SmallOptimizerOptions& o;
  SmallObjectiveFn objective;
  int32_t n;
  int64_t packed;

  // rho added to the diagonal; returns the pivot tolerance g.
  double apply_ridge(double lambda) const {
    double rho = 0.0;
    if (lambda > 0) {
      double squares = 0.0;
      for (int64_t i = 0; i < packed; ++i) squares += w.working_matrix[i] * w.working_matrix[i];
      rho = lambda * std::sqrt(squares) / static_cast<double>(packed);
      if (rho < o.tolerance) rho = 1.0;
    }
    double largest = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      double& diagonal = w.working_matrix[packed_diagonal_index(i)];
      diagonal += rho;
      largest = std::max(largest, diagonal);
    }
    return o.tolerance * largest;
  }

  // Factors the working matrix in place; false at a pivot <= g.
  bool factor(double g) const {
    for (int32_t k = 0; k < n; ++k)
      if (cholesky_append_row(k, w.working_matrix, g) <= g) return false;
    return true;
  }

  void copy_hessian() const { std::copy(w.hessian, w.hessian + packed, w.working_matrix); }

  // The step length taken (0 when none).
  double line_search(double* step) const {
    const double theta_norm = std::sqrt(dot_product(w.theta, w.theta, n));
    const double step_norm = std::sqrt(dot_product(step, step, n));
    if (theta_norm * kNegligibleStep >= step_norm) {
      w.f_previous = w.f_current;
      return 0.0;
    }
    const double sigma = kSufficientDecrease * -dot_product(w.gradient, step, n);
    if (kNegligibleStep * std::fabs(w.f_current) > sigma) return 0.0;
    double alpha = std::min(kLargestStep, 2.0) / 2;
    while (alpha > kStepFloor) {
      add_multiple(w.theta, w.previous_theta, step, n, alpha);
      const double f = objective(problem);
      if (w.f_current - f >= sigma * alpha) {
        w.f_previous = w.f_current;
        w.f_current = f;
        return alpha;
      }
      alpha /= 2;
    }
    return 0.0;
  }
};

}  // namespace

int32_t run_small_optimizer(void* problem, SmallOptimizerWork* work, SmallOptimizerOptions* options, double* ridge,
                            SmallObjectiveFn objective, SmallDerivativesFn derivatives,
                            SmallConvergenceFn converged) {
  SmallOptimizerOptions& o = *options;
  if (o.use_defaults) {
    o.max_iterations = 50;
    o.tolerance = 1e-6;
    o.ridge_limit = 1024;
    o.ridge_start = 0.3125;
    o.ridge_factor = 4;
    o.recheck_derivatives = 0;
    o.no_expansion = 1;
  }
  const int32_t n = o.n;
  const Newton newton{problem, *work, o, objective, n, packed_triangle_count(n)};
  o.active_count = 0;
  work->working_matrix = work->scratch;
  double* step = work->scratch + std::max(static_cast<int64_t>(n) * n, newton.packed + n);
  work->f_current = objective(problem);
  derivatives(problem);
  int32_t idle = 0;
  for (int32_t iteration = 0; iteration < o.max_iterations; ++iteration) {
    *ridge = 0.0;
    std::copy(work->theta, work->theta + n, work->previous_theta);
    newton.copy_hessian();
    double g = newton.apply_ridge(*ridge);
    while (!newton.factor(g)) {
      *ridge = *ridge == 0.0 ? o.ridge_start : *ridge * o.ridge_factor;
      if (*ridge > o.ridge_limit) {
        std::copy(work->previous_theta, work->previous_theta + n, work->theta);
        return kOptimizerRidgeLimit;
      }
      std::copy(work->theta, work->theta + n, work->previous_theta);
      newton.copy_hessian();
      g = newton.apply_ridge(*ridge);
    }
    std::copy(work->gradient, work->gradient + n, work->solve);
    forward_solve_packed(n, work->working_matrix, work->solve);
    backward_solve_packed(n, work->working_matrix, work->solve);
    for (int32_t i = 0; i < n; ++i) step[i] = -work->solve[i];
    if (newton.line_search(step) != 0.0) {
      idle = 0;
    } else if (idle > n) {
      return kOptimizerIterationLimit;
    } else {
      ++idle;
    }
    derivatives(problem);
    if (converged(problem) != 0) continue;
    if (*ridge == 0.0) return kOptimizerConverged;
    // Converged with a ridge: is the Hessian itself positive definite?
    if (o.recheck_derivatives) derivatives(problem);
    newton.copy_hessian();
    for (int32_t k = 0; k < n; ++k) {
      cholesky_append_row(k, work->working_matrix, g);
      if (work->working_matrix[packed_diagonal_index(k)] < g) return kOptimizerIndefinite;
    }
    return kOptimizerConverged;
  }
  return kOptimizerIterationLimit;
}
