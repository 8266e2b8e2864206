// The distributions of the post-fitting bridge's tests: the chi-square
// upper tail and the studentized range of normal means (infinite degrees
// of freedom, since the Wald statistics of a Cox fit are asymptotically
// normal).
#pragma once

#include <cstdint>

namespace rt {

// P(X > x) for X chi-square with `df` > 0 degrees of freedom.
double chi_square_upper_tail(double x, double df);
// P(Q <= q) for the range Q of `means` >= 2 independent standard normal
// variables (divided by nothing: the variance is known).
double studentized_range_cdf(double q, int32_t means);

}  // namespace rt
