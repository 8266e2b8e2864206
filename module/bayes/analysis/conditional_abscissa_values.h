// The values of a prepared coordinate's full conditional at one abscissa,
// from the caches its update left (coordinate_conditionals.h): the
// exponentials e_i = exp(b x_ij - m) of the abscissa (a standing
// abscissa's kept ones), the Cox model's risk sums by tied group, and the
// piecewise model's interval exposures.
#pragma once

#include "bayes/analysis/coordinate_conditionals.h"

// A risk sum below this, relative to the largest linear predictor, would
// leave too few digits to terms near the exponential's range: such an
// abscissa is evaluated by the whole likelihood, which holds its sums
// relative to a moving shift.
inline constexpr double kSmallestCachedRiskSum = 1e-200;

// Forms the exponentials of the coefficient's standing abscissae that it
// does not hold yet (the prepared coordinate's column and extremes).
void refresh_standing_exponentials(CoordinateConditional* conditional, int32_t coefficient,
                                   const double* standing, int32_t count);
// log L at b_j = b, or false when a risk sum runs below
// kSmallestCachedRiskSum.
bool cox_value(CoordinateConditional* conditional, double b, double* value);
// The intervals' exposures at b_j = b into `exposures` and the events' sum
// of w eta, or false when a scaled exposure runs below
// kSmallestCachedRiskSum or their scale passes the exponential's range.
bool piecewise_exposures_at(CoordinateConditional* conditional, double b, double* event_eta_sum);
