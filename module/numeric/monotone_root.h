// The point at which a monotone function, evaluated by a routine of the
// caller, reaches a target. Values are compared on a logit scale so that the
// search stays well conditioned in the far tails: the function returns a
// probability (scale 0) or the log of a lower (1) or upper (2) tail
// probability; every scale is the logit of the lower-tail probability.
#pragma once

#include <cstdint>

struct MonotoneRootProblem;
using MonotoneRootRoutine = int32_t (*)(MonotoneRootProblem* problem);

struct MonotoneRootProblem {
  uint32_t target_scale;       // 0 probability, 1 log lower tail, 2 log upper tail
  uint32_t step_kind;          // 1 secant in x, 2 secant in log x
  int32_t root_status;         // out: 0 found, 1 failed, 12345677 bad start
  uint32_t bracket_given;      // nonzero: both ends given in below_point, above_point
  int64_t reserved_1;
  double value_tolerance;      // relative, raised to at least 1.053671212772351e-8
  double closeness_tolerance;  // relative closeness at which stepping stops
  double* value_slot;          // the target on entry; each evaluation's value
  double current_value;        // latest value, clamped
  double below_value;
  double above_value;
  double current_scaled;
  double below_scaled;
  double above_scaled;
  double target_scaled;
  double target_value;
  double growth_factor;        // bracket factors, set by the start routine
  double shrink_factor;
  double below_point;          // point whose value lies below the target
  double trial_point;          // point to evaluate; the root on return
  double above_point;          // point whose value lies above the target
  double start_point;          // first trial point, set by the start routine
  int64_t reserved_2;
  double lower_limit;          // smallest admissible start
  void* user_record;
  int64_t reserved_3;
  uint8_t done;                // out: a value within tolerance was seen
  MonotoneRootRoutine start_routine;     // optional: start point and factors
  MonotoneRootRoutine evaluate_routine;  // evaluates at trial_point through value_slot
  uint8_t bisect;              // nonzero adds a bisection safeguard
};

inline constexpr int32_t kRootBadStart = 12345677;

// Returns 0 with the root in trial_point, or 1 (the reason in root_status).
int32_t solve_monotone_root(MonotoneRootProblem* problem);
