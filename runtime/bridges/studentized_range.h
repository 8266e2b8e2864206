// The studentized range of normal means, for the post-fitting bridge's
// Tukey adjustment (infinite degrees of freedom, since the Wald statistics
// of a Cox fit are asymptotically normal). The other distributions of its
// tests are the numeric library's (distributions.h).
#pragma once

#include <cstdint>

namespace rt {

// P(Q <= q) for the range Q of `means` >= 2 independent standard normal
// variables (divided by nothing: the variance is known).
double studentized_range_cdf(double q, int32_t means);

}  // namespace rt
