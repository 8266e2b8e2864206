// The restricted cubic spline basis of the spline-baseline model in x =
// log t, on the n + 1 knots k(0) < ... < k(n) of a stratum (log scale),
// with (u)+ = max(u, 0) and, for each interior knot,
// lambda(j) = (k(n) - k(j)) / (k(n) - k(0)):
//   v_0 = 1, v_1 = x,
//   v_(j+1) = (x - k(j))+^3 - lambda(j) (x - k(0))+^3 - (1 - lambda(j)) (x - k(n))+^3,
// for j = 1 .. n - 1: cubic between the boundary knots and linear beyond
// them. The basis is not rescaled. With n = 1 it is (1, x), the Weibull
// model. The derivative basis d = dv/dx: 0, 1, then
//   3 [(x - k(j))+^2 - lambda(j) (x - k(0))+^2 - (1 - lambda(j)) (x - k(n))+^2].
#pragma once

#include <cstdint>

// v_0 .. v_n at x into `v` (n + 1 doubles).
void spline_basis_values(const double* knots, int32_t n, double x, double* v);
// d_0 .. d_n at x into `d`.
void spline_basis_slopes(const double* knots, int32_t n, double x, double* d);
