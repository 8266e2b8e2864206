// Profile-likelihood confidence limits of a linear combination L'b of the
// free parameters of a fitted model, by the method of Venzon and
// Moolgavkar (1988) for a combination: from the estimate, each search walks
// until the objective (minus the log likelihood) has risen by half the
// chi-square quantile with one degree of freedom, with the objective's
// gradient kept parallel to L; at that point L'b is the limit.
#pragma once

#include <cstdint>

// The search's input, filled by the caller for one combination.
struct ProfileLimitProblem {
  uint8_t call_hook;              // nonzero: the hook runs after every objective evaluation
  int32_t free_count;             // n, the number of free parameters
  int32_t max_evaluations;        // objective evaluations allowed for each limit
  int32_t* evaluation_count;      // the count of the limit being searched (reset per limit)
  int32_t limits_ended;           // the limits of the call searched so far: 0, 1 or 2 (set by the routine)
  double* point;                  // n: the estimate on entry; where the routines evaluate;
                                  // the upper limit's point on return
  double* saved_point;            // n: work, the last accepted point
  double* gradient;               // n: the objective's gradient at `point` (the derivative routine)
  double* hessian;                // n(n+1)/2 packed: its Hessian (the derivative routine); factored in place
  double* direction_vector;       // n: L
  double* lower_result;           // 1 + n: L'b at the lower limit, then its point
  double* upper_result;           // 1 + n: the same for the upper limit
  double singularity_tolerance;   // pivot tolerance of the factorisation
  double convergence_tolerance;   // the search stops when the gap and the step are within it
  double objective_at_estimate;   // minus the maximum log likelihood
  double limit_alpha;             // the limits have confidence 1 - alpha
};

// The caller's routines, each handed the model context. The objective is
// evaluated at the current `point`; a positive `failed` flag, or the value
// 1.7976931348623157e308, marks a failed evaluation. The derivative
// routine writes `gradient` and `hessian` at `point` (nonzero: failed).
// The pre-hook, when given, runs before each objective evaluation (callers
// copy `point` into their parameter vector there).
using ProfileObjectiveFn = double (*)(void* context, int32_t* failed);
using ProfileDerivativesFn = int32_t (*)(void* context);
using ProfileHookFn = void (*)(void* context);

// Searches the lower limit, then the upper. Returns 0 when both were found;
// 2 when a limit used up `max_evaluations` (its value is then the missing
// value of kind 0xD1, its point where the search stopped; a
// `max_evaluations` of 0 or less gives both missing at once); 1 when the
// work storage could not be had from the host's global pool (nothing else
// is done). The model context is left as the last evaluation made it.
int32_t profile_likelihood_limits(void* context, ProfileLimitProblem* problem, ProfileObjectiveFn objective,
                                  ProfileDerivativesFn derivatives, ProfileHookFn hook, ProfileHookFn pre_hook);
