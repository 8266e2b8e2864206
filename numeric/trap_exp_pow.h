// exp and pow for the statistics: ordinary results, and an overflow (or a
// negative base with a non-integer exponent) is reported through the
// floating-point hook (fp_exception_hook.h) and answered with the largest
// double.
#pragma once

#include <cstdint>

inline constexpr double kLargestDouble = 1.7976931348623157e308;

// e^x by the Cody-Waite reduction and rational form. Above 709.78271289339
// (and wherever the result would not fit a double) it reports an overflow
// and returns the largest double; below -708.3964185 it returns +0.0.
double trap_exp(double x);

// out[i] = trap_exp(x[i]) for i < n, with the same bits and the same
// reports; arguments well inside the range are taken four at a time.
void trap_exp_batch(const double* x, int32_t n, double* out);

// a^b. A zero base gives 1 for b = 0, +0 for b > 0 and +infinity with an
// overflow report for b < 0. Integral exponents up to 2^31 - 1 in magnitude
// use repeated squaring; others of a positive base the platform's pow. A
// negative base with a non-integral or huge exponent reports kind 4; every
// overflow reports kind 1; both return the largest double.
double trap_pow(double a, double b);
