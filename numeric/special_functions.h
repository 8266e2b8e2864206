// Scalar special functions: log gamma and its Stirling correction, digamma
// and trigamma, exp(x) - 1 and log(1 + x) near zero, log beta, and the
// regularised incomplete beta and gamma functions with their densities.
#pragma once

#include <cstdint>

// log Gamma(x); -99 when x <= 2.225073858507202e-308 (zero, negative or
// subnormal x).
double log_gamma(double x);
// log Gamma(x) - ((x - 0.5) log x - x + log sqrt(2 pi)) for x >= 10.
double stirling_correction(double x);
// psi(x) into out; returns 0, or 1 at a pole (out is then the missing
// value of kind 0xD1).
int32_t digamma(double x, double* out);
// psi'(x); at a pole flag is 1 and the result -1e35, else flag is 0.
double trigamma(double x, int32_t* flag);
double expm1_safe(double x);
double log1p_safe(double x);
// log B(a, b); 99 when a <= 0 or b <= 0.
double log_beta(double a, double b);
// I_x(p, q) and the beta(p, q) density at x. Returns 0; 1 when a shape is
// above 2,147,483,647 (nothing written); -1 for x outside [0, 1], a shape
// <= 0 or no convergence (probability -1, density 0).
int32_t incbeta(double x, double p, double q, double* probability, double* density);
// P(a, x), Q(a, x) = 1 - P(a, x) and the gamma(a) density at x. Returns 0,
// or 1 for x < 0, a < 0 or no convergence (P = Q = -2, density 0).
int32_t incgamma(double x, double a, double* lower, double* upper, double* density);

// The three methods behind incgamma, each giving a tail of the gamma(g)
// distribution divided by its density at x; false when the relative change
// has not fallen below the tolerance within max_terms terms:
//   gamma_lower_series                P(g, x) / density (power series),
//   gamma_large_shape_lower_fraction  P(g, x) / density (continued fraction),
//   gamma_upper_fraction              Q(g, x) / density (Legendre's fraction).
bool gamma_lower_series(double g, double x, double tolerance, int32_t max_terms, double* d);
bool gamma_large_shape_lower_fraction(double g, double x, double tolerance, int32_t max_terms, double* d);
bool gamma_upper_fraction(double g, double x, double tolerance, int32_t max_terms, double* d);
// log of the gamma(g) density at x > 0 (Stirling's form, free of
// cancellation, for g >= 10).
double gamma_log_density(double g, double x);
