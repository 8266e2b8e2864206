// The standard normal distribution: the limits and tests of the bridges,
// the bands of the graphs.
#pragma once

namespace rt {

// P(Z > z).
double normal_upper_tail(double z);
// z with P(Z <= z) = p, 0 < p < 1.
double normal_quantile(double p);

}  // namespace rt
