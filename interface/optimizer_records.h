// The records behind the OptimizerHandle of the nonlinear-optimizer bridge
// "qaxvesko" (the handle itself is in bridge_objects.h). The bridge's entry
// makes them and points the handle at them; its users fill the options and
// the callback table before a run and read the results after it. The bridge
// is our own, so these layouts are ours.
//
// The protocol of one run:
//   1. reset (before every run after the first of a step): clears the
//      callbacks, the constraints, the bounds, the problem size, the start
//      vector and the covariance request; keeps the technique and the
//      NLOPTIONS settings;
//   2. the user fills the callback slots, `problem_size`, `start_vector`,
//      `user_pointer`, with linear equality constraints `has_constraints`,
//      `constraint_count` and the constraint-row slot, and with bounds on
//      the parameters `has_bounds` and the two bound vectors;
//   3. check: 0 when the problem can be run;
//   4. run: minimises the objective from the start vector; the solution is
//      left in the start vector and in the iteration record's point, and
//      the problem's objective holds the objective there;
//   5. covariance (optional): the Hessian at the solution or its inverse.
//
// Every callback takes the handle. It evaluates at the iteration record's
// `point` (n doubles), finds the user's context in the problem record's
// `user_pointer`, writes the objective to both `problem->objective` and
// `iteration->objective`, the gradient to `problem->gradient` and the packed
// Hessian of the objective to `matrix->packed` (each zeroed by the bridge
// before the call), counts itself in the iteration record, and returns 0; a
// nonzero return marks the point as unusable. The objective is minimised:
// users with a log likelihood hand over its negative.
#pragma once

#include <cstdint>

#include "bridge_objects.h"

// Callback forms. The constraint-row callback writes row `row` of the
// constraints A x = b: n coefficients and the right-hand side.
using OptimizerEvaluationFn = int32_t (*)(OptimizerHandle* handle);
using OptimizerConstraintRowFn = int32_t (*)(OptimizerHandle* handle, int32_t row, double* coefficients,
                                             double* rhs);

// The operations of the handle's operations table (offsets in
// bridge_objects.h) by their forms.
using OptimizerRunFn = int32_t (*)(OptimizerHandle* handle);
using OptimizerResetFn = void (*)(OptimizerHandle* handle);
using OptimizerCheckFn = int32_t (*)(OptimizerHandle* handle);
using OptimizerCovarianceFn = int32_t (*)(OptimizerHandle* handle);
using OptimizerCleanUpFn = void (*)(OptimizerHandle* handle);

// Technique codes of the options record.
enum OptimizerTechnique : int32_t {
  // Chosen by the callbacks present: Newton-Raphson when the Hessian
  // callback is set, else quasi-Newton.
  kTechniqueNotSet = 0,
  // Newton-Raphson on the Hessian callback, with a line search and a ridge
  // added to a Hessian that is not positive definite. For small problems.
  kTechniqueNewtonRaphson = 4,
  // Quasi-Newton (limited-memory BFGS) on the objective-with-gradient
  // callback. For large problems, or when there is no Hessian.
  kTechniqueQuasiNewton = 10,
};

// Statuses of the run operation: 0 converged, negative failed (no usable
// solution). The callers read nothing but the sign.
enum OptimizerRunStatus : int32_t {
  kRunConverged = 0,
  kRunStartUnusable = -1,        // the objective fails or is not finite at the start
  kRunIterationLimit = -2,       // MAXITER= reached without convergence
  kRunFunctionLimit = -3,        // MAXFUNC= reached
  kRunNoProgress = -4,           // neither the line search nor a ridge lowers the objective
  kRunTimeLimit = -5,            // MAXTIME= reached
  kRunEvaluationFailed = -6,     // the derivatives fail at an accepted point
  kRunInternalFailure = -7,      // the quasi-Newton library failed
  kRunRefused = -10,             // the problem does not pass the check
  kRunInconsistentConstraints = -11,  // A x = b has no solution
};

// Covariance requests (`covariance_mode` of the matrix record).
enum OptimizerCovarianceMode : int32_t {
  kCovarianceHessian = 1,        // the Hessian of the objective at the solution
  kCovarianceInverse = 2,        // its (generalised) inverse
};

// Print levels: 0 nothing (the default, and NLOPTIONS NOPRINT); 1 the
// optimizer's summary of each run; 2 with its iteration history
// (NLOPTIONS PHISTORY). The bridge prints only when the names record has an
// output manager.
enum OptimizerPrintLevel : int32_t {
  kPrintNothing = 0,
  kPrintSummary = 1,
  kPrintHistory = 2,
};

// The problem and its settings. A limit of -1 takes the technique's default;
// a criterion of 0 is not tested.
struct OptimizerOptionsRecord {
  int32_t print_level;           // OptimizerPrintLevel
  int32_t technique;             // OptimizerTechnique; kept by reset
  int32_t problem_size;          // n
  uint8_t has_constraints;       // linear equality constraints are given
  int32_t constraint_count;      // r rows, through the constraint-row callback
  int32_t option_flags[2];       // set to 1 by every user; not read by this bridge
  double* start_vector;          // n doubles: the start; the solution after a run
  void* user_pointer;            // the user's context, handed to the callbacks
  // Bounds lower[j] <= x_j <= upper[j] (n doubles each), kept by every
  // iterate; a start outside them is moved onto the nearest bound. Not
  // together with constraints.
  uint8_t has_bounds;
  const double* lower_bounds;
  const double* upper_bounds;
  // NLOPTIONS settings, kept by reset.
  int32_t max_iterations;        // MAXITER=
  int32_t max_function_calls;    // MAXFUNC=
  int32_t min_iterations;        // MINITER=
  double max_time;               // MAXTIME= in seconds; 0 no limit
  double absconv;                // ABSCONV=: stop once the objective is at most this
  double absfconv;               // ABSFCONV=: |f(k-1) - f(k)|
  double absgconv;               // ABSGCONV=: max |g_j|
  double absxconv;               // ABSXCONV=: max |x_j(k) - x_j(k-1)|
  double fconv;                  // FCONV=: |f(k-1) - f(k)| / |f(k-1)|
  double fconv2;                 // FCONV2=: the predicted reduction g'H^-1 g / 2
  double gconv;                  // GCONV=: g'H^-1 g / |f|
  double gconv2;                 // GCONV2=: max_j |g_j| / sqrt(|f| H_jj)
  double xconv;                  // XCONV=: the largest relative change of a parameter
};

// What the callbacks read and write.
struct OptimizerProblemRecord {
  int32_t size;                  // n
  double objective;              // the objective at the last evaluated point
  double* gradient;              // n doubles: the gradient output
  void* user_pointer;            // the options' user pointer
};

// The state of the run.
struct OptimizerIterationRecord {
  int32_t objective_calls;       // counted by the callbacks
  int32_t gradient_calls;
  int32_t hessian_calls;
  int32_t iterations;            // iterations of the last run
  int32_t constraint_rank;       // the rank of the last run's constraint rows: the
                                 // degrees of freedom its restriction takes away
  double max_abs_gradient;       // max |g_j| at the solution (of the constrained problem)
  double objective;              // the slot of the current objective value
  double* point;                 // n doubles: where the callbacks evaluate; the solution after a run
  char criterion_name[12];       // the convergence criterion met ("GCONV", ...), NUL-terminated
  double criterion_value;        // its setting
};

// The Hessian output of the callbacks, and the covariance operation's
// result in the same buffer.
struct OptimizerMatrixRecord {
  double* packed;                // n(n+1)/2, lower triangle by rows
  int32_t covariance_mode;       // OptimizerCovarianceMode
  double* standard_errors;       // when set, mode 2 writes the n square roots of the diagonal here
};

struct OptimizerResults {
  OptimizerProblemRecord* problem;
  OptimizerIterationRecord* iteration;
  OptimizerMatrixRecord* matrix;
};
