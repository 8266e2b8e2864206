// When a Newton-Raphson trial point is good enough to keep.
#pragma once

#include <algorithm>
#include <cmath>

// Relative rounding allowance on a fall of the log likelihood (500 units in
// the last place), so that a converged fit is not refused a step that only
// rounding made worse.
inline constexpr double kLoglikRoundingAllowance = 1.110223024625157e-13;

// A trial is kept when its log likelihood `after` lies below `before` by no
// more than rounding. A trial whose log likelihood is not finite (a point
// so far out that the risk sums overflowed) is refused: its allowance would
// be infinite too.
inline bool step_accepted(double before, double after) {
  return std::isfinite(after) &&
         before - after <= kLoglikRoundingAllowance * std::max(std::fabs(before), std::fabs(after));
}
