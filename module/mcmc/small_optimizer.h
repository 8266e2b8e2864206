// A small Newton minimiser for a handful of parameters: exact derivatives
// from the caller, a ridge added to the Hessian's diagonal while it is not
// positive definite, and a backtracking line search. Everything lives in
// caller-provided memory.
#pragma once

#include <cstdint>

struct SmallOptimizerOptions {
  int32_t n;
  int32_t active_count;  // active constraints; 0 here (no constraints)
  int32_t use_defaults;  // nonzero: the limits below take their defaults
  int32_t max_iterations;       // default 50
  int32_t recheck_derivatives;  // default 0
  int32_t no_expansion;         // default 1; accepted steps are never lengthened
  double tolerance;             // default 1e-6: relative pivot tolerance
  double ridge_limit;           // default 1024
  double ridge_start;           // default 0.3125
  double ridge_factor;          // default 4
};

struct SmallOptimizerWork {
  double* scratch;  // max(n^2, n(n+1)/2 + n) + 2n doubles
  double* hessian;  // n(n+1)/2, packed lower, filled by the derivative callback
  double* gradient;  // n, filled by the derivative callback
  double* solve;     // n: the solution of the Newton system
  double* previous_theta;  // n: theta at the start of the iteration
  double* theta;     // n: the parameters, read by the callbacks
  double* working_matrix;  // set by the optimizer
  double f_current;
  double f_previous;
};

using SmallObjectiveFn = double (*)(void* problem);
using SmallDerivativesFn = void (*)(void* problem);
// 1 to continue, 0 when converged.
using SmallConvergenceFn = int32_t (*)(void* problem);

enum SmallOptimizerStatus : int32_t {
  kOptimizerConverged = 0,
  kOptimizerIterationLimit = 1,
  kOptimizerRidgeLimit = 3,
  kOptimizerIndefinite = 4,  // converged, but only with a ridge
};

// Minimises the objective from work->theta. The ridge value lives with the
// caller (its address is an argument) and is reset to 0 at the start of
// each iteration.
int32_t run_small_optimizer(void* problem, SmallOptimizerWork* work, SmallOptimizerOptions* options, double* ridge,
                            SmallObjectiveFn objective, SmallDerivativesFn derivatives,
                            SmallConvergenceFn converged);
