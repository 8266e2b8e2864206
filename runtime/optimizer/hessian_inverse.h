// The covariance operation's two results at the solution of a run: the
// Hessian of the objective (the Hessian callback, or central differences of
// the gradient when there is none) and its generalised inverse, taken in
// the constraint space (Z (Z'HZ)^- Z') so that the covariance respects the
// constraints.
#pragma once

#include <cstdint>
#include <vector>

#include "optimizer/constraint_space.h"
#include "optimizer_records.h"

namespace rt::optimizer {

// The Hessian at `x` into the matrix record's packed buffer. False when
// the callbacks fail there.
bool evaluate_hessian_at(OptimizerHandle* handle, const std::vector<double>& x);

// Replaces the packed Hessian by its generalised inverse: pivots the sweep
// refuses (not positive, or below 1e-12 of their diagonal element) give
// rows and columns of zeros. Returns the rank.
int32_t invert_hessian(const ConstraintSpace& space, double* packed);

}  // namespace rt::optimizer
