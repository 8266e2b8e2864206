/*
 * Produces the Hessian at a solution and then turns it, in place, into its generalised inverse
 * under the constraints. evaluate_hessian_at has to run first; it exchanges the point, gradient
 * and matrix with the callbacks through buffers in the handle's records, and differences gradients
 * when there is no Hessian callback. invert_hessian reduces the packed matrix to the constraint
 * space, sweeps its pivots and expands the result over the same buffer, so the Hessian itself is
 * gone afterwards.
 */
#include "optimizer/hessian_inverse.h"

#include <algorithm>
#include <cmath>

#include "packed_index.h"
#include "sweep_pivot_step.h"

namespace rt::optimizer {
namespace {

// Relative step of the central differences: about the cube root of the
// double precision, the best balance of truncation and rounding.
constexpr double kDifferenceStep = 6.0554544523933395e-06;
// A pivot at most this fraction of its diagonal element is not swept.
constexpr double kSweepTolerance = 1e-12;

bool call(OptimizerHandle* handle, void* routine) {
  return routine != nullptr && reinterpret_cast<OptimizerEvaluationFn>(routine)(handle) == 0 &&
         std::isfinite(handle->results->problem->objective);
}

// Column j of the Hessian from the gradients at x +- h e_j; the two halves
// of the symmetric matrix are averaged.
bool difference_hessian(OptimizerHandle* handle, const std::vector<double>& x) {
  const int32_t n = static_cast<int32_t>(x.size());
  void* gradient_fn = handle->callbacks->gradient;
  double* point = handle->results->iteration->point;
  double* g = handle->results->problem->gradient;
  std::vector<double> full(static_cast<size_t>(n) * n), plus(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    // The step grows with |x_j| but has a floor: x_j = 1000 gives h of about 0.006, x_j = 0.01
    // about 6e-6.
    const double h = kDifferenceStep * std::max(1.0, std::fabs(x[j]));
    std::copy(x.begin(), x.end(), point);
    point[j] = x[j] + h;
    std::fill(g, g + n, 0.0);
    if (!call(handle, gradient_fn)) return false;
    // Both calls share one gradient buffer, so the first result is saved before the second
    // replaces it.
    std::copy(g, g + n, plus.begin());
    point[j] = x[j] - h;
    std::fill(g, g + n, 0.0);
    if (!call(handle, gradient_fn)) return false;
    for (int32_t i = 0; i < n; ++i) full[static_cast<size_t>(i) * n + j] = (plus[i] - g[i]) / (2 * h);
  }
  double* packed = handle->results->matrix->packed;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j)
      packed[packed_index(i, j)] = (full[static_cast<size_t>(i) * n + j] + full[static_cast<size_t>(j) * n + i]) / 2;
  std::copy(x.begin(), x.end(), point);
  return true;
}

}  // namespace

bool evaluate_hessian_at(OptimizerHandle* handle, const std::vector<double>& x) {
  const int32_t n = static_cast<int32_t>(x.size());
  OptimizerResults* results = handle->results;
  std::copy(x.begin(), x.end(), results->iteration->point);
  std::fill(results->problem->gradient, results->problem->gradient + n, 0.0);
  std::fill(results->matrix->packed, results->matrix->packed + packed_triangle_count(n), 0.0);
  if (handle->callbacks->hessian == nullptr) return difference_hessian(handle, x);
  if (!call(handle, handle->callbacks->hessian)) return false;
  const double* packed = results->matrix->packed;
  // One infinite or NaN element rejects the whole Hessian, since the sweeps would spread it.
  return std::all_of(packed, packed + packed_triangle_count(n), [](double v) { return std::isfinite(v); });
}

int32_t invert_hessian(const ConstraintSpace& space, double* packed) {
  const int32_t m = space.reduced_size();
  std::vector<double> reduced(packed_triangle_count(m));
  space.reduce_hessian(packed, reduced.data());
  std::vector<char> status(static_cast<size_t>(m), '0');
  std::vector<double> u(static_cast<size_t>(m)), v(static_cast<size_t>(m)), diagonal(static_cast<size_t>(m));
  // The tolerances refer to the diagonal as it was before any sweep, because sweeping one pivot
  // changes later diagonal elements.
  for (int32_t k = 0; k < m; ++k) diagonal[k] = reduced[packed_index(k, k)];
  int32_t rank = 0;
  for (int32_t k = 0; k < m; ++k)
    if (sweep_pivot_step(reduced.data(), k, m, status.data(), kSweepTolerance * std::fabs(diagonal[k]), u.data(),
                         v.data()))
      ++rank;
  // A refused pivot's row and column do not belong to the inverse and are cleared. Diagonal
  // elements 4 and 0 with zeros elsewhere give 0.25 and 0, rank 1.
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j <= i; ++j)
      if (status[i] != '1' || status[j] != '1') reduced[packed_index(i, j)] = 0.0;
  space.expand_matrix(reduced.data(), packed);
  return rank;
}

}  // namespace rt::optimizer
