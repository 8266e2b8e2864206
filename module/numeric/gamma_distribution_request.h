// Questions about the gamma distribution with unit scale, answered on the
// log scale so that tails far beyond the range of a double stay usable: the
// logarithms of both tails, the log density, and the quantile.
#pragma once

#include <cstdint>

struct QuadratureSettings;

enum GammaRequestFlag : uint32_t {
  kGammaLogTails = 1,
  kGammaLogDensity = 2,
  kGammaQuantileBySecant = 4,   // P(a, x) = lower_probability
  kGammaQuantileByRoot = 8,     // Q(a, x) = upper_probability
};

// Zeroed and filled by the caller for one question.
struct GammaDistributionRequest {
  uint32_t request_flags;      // GammaRequestFlag bits; restored on return
  double lower_probability;    // in: p of a secant quantile
  double argument;             // in: x; out: the quantile
  double shape;                // in: a
  double log_lower_tail;       // out: log P(a, x)
  double log_upper_tail;       // out: log Q(a, x); the root finder's value slot
  double log_density;          // out
  double request_tolerance;    // in/out: relative accuracy, raised to the floors
  double upper_probability;    // in: q of a root-finder quantile
  double shape_offset;         // work: a - 1 (a while a shape below 1 is shifted)
  double method_estimate;      // work: the tail over the density of the method
  int32_t method_code;         // out: 0 series, 2 normal, 3 upper, 4 lower fraction
  double growth_factor;        // work: quantile bracket factors
  double shrink_factor;
  QuadratureSettings* integral_settings;  // work: set while the quadrature runs
  double argument_floor;       // in/out: absolute floor of the quantile's stop
};

// Answers the request by its flags: 4 (secant quantile) before 8 (root
// quantile) before 1 and 2 (log tails, log density; both may be set).
// Returns 0, or 1 on failure (flags 0 or 16 and above, bad arguments, no
// convergence; a failed root quantile leaves the missing value in
// argument).
int32_t evaluate_gamma_distribution(GammaDistributionRequest* request);
// The log tails and log density at (argument, shape) by series and
// continued fractions; 1 when the chosen method does not converge.
int32_t gamma_log_tails(GammaDistributionRequest* request);
// The log tails by quadrature of t^(a-1) e^(-t) over [x, infinity), with a
// split exponent so that the integral may lie far below the smallest double;
// 0 or 1.
int32_t gamma_upper_tail_by_quadrature(GammaDistributionRequest* request);
