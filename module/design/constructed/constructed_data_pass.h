// What the constructed effects take from the data, once per design during
// its levelization: the knots of SPLINE effects, the centres and scales of
// standardized POLYNOMIAL effects, the merged levels of MULTIMEMBER
// effects, the LAG designs, and every entry's column count and storage.
#pragma once

#include <cstdint>

struct DesignContext;

enum ConstructedPassResult : int32_t {
  kConstructedFitted = 0,
  kConstructedSplineFailed = 3,      // no usable observation for percentiles, a knot list off the data, tied knots
  kConstructedScalingFailed = 4,     // a POLYNOMIAL cannot be standardized
  kConstructedLagFailed = 5,         // a LAG design failure
};

// The messages of a failure are written; the last names the line of the
// EFFECT statement concerned.
int32_t fit_constructed_effects_to_data(DesignContext* context);
