// Distribution functions and quantiles: the standard normal, chi-square, F
// and beta distributions.
//
// Failures are reported by a status result, by a negative value where a
// probability or quantile is expected (-1 invalid input, -2 no convergence),
// or by the missing value of kind 0xD1, as each routine says.
#pragma once

#include <cstdint>

// Phi(x), from Cody's rational approximations of erf and erfc.
double normal_cdf(double x);
// Phi^-1(p); -37.64030867301702 at p = 0 and 7.941345326170997 at p = 1;
// the missing value of kind 0xD1 for p outside [0, 1].
double normal_quantile(double p);
// log Phi(x), log(1 - Phi(x)) and log phi(x). Returns 0, or 1 when the
// tail ratio does not converge.
int32_t log_normal_tails(double x, double* log_lower, double* log_upper, double* log_density);
// Mills' ratio (1 - Phi(x)) / phi(x); returns 0, or 1 after 100 refinements
// of the continued fraction without convergence.
int32_t normal_tail_ratio(double x, double* ratio);
// P(chi-square(df) > x); the missing value of kind 0xD1 on failure.
double chi2_upper_tail(double x, int32_t df);
double chi2_upper_tail_real(double x, double df);
// P(F(df1, df2) > x); -1 for invalid input, -2 when the incomplete beta
// fails.
double f_upper_tail(double x, double df1, double df2);
// The chi-square quantile of lower-tail probability p; returns 0, or 1 for
// invalid input (p < 0, p >= 0.9999999999999, df <= 0 or df >= 1e14) or no
// convergence.
int32_t chi2_quantile(double p, double df, double* quantile);
// The F quantile of lower-tail probability p; returns 0, or 1 on failure.
int32_t f_quantile(double p, double df1, double df2, double* quantile);
// The F value of upper-tail probability a; -1 on failure, the largest double
// when the beta quantile is 0.
double f_upper_quantile(double a, double df1, double df2);
// x with I_x(a, b) = p; returns 0, or 1 on failure (quantile -1).
int32_t beta_quantile(double p, double a, double b, double* quantile);
