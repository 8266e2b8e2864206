// The modified Bessel function of the second kind of order 1/4, the kernel
// of the Cramer-von Mises limiting distribution.
#pragma once

// K_(1/4)(x) for x > 0; -1 for x <= 0 (and for a NaN).
double cvm_bessel_term(double x);
