// The integrands of the EXACT likelihood. A tied group of n event records
// with risk ratios r_i (exp(eta_i) over the FREQ-weighted risk sum of the
// risk set without the group's own events) and multiplicities m_i (their
// FREQ) has the probability that exactly these members fail first
//   I = integral_0^inf exp(-t) prod_i (1 - exp(-t r_i))^(m_i) dt,
// whose logarithm is the group's term of the log likelihood. The vector
// quadrature (numeric/vector_quadrature.h, range mode 2) integrates, in one
// pass, the integrand F(t) and, on request, its first derivatives
// F m_i g_i and second derivatives with respect to the r_i, where
//   g_i = t exp(-t r_i) / (1 - exp(-t r_i)):
//   d2F / dr_i dr_j = F (m_i g_i)(m_j g_j)           (j < i),
//   d2F / dr_i^2    = F m_i g_i ((m_i - 1) g_i - t).
//
// The product is never formed: ln F(t) = -t + sum m_i ln(1 - exp(-t r_i))
// is kept as an integer part A and a fraction b, and the integrand returns
// its values divided by e^M, M the settings' running exponent, which it
// raises to A whenever A is larger (rescaling on). The quadrature rescales
// what it has summed when M moves, so the integral of component c is
// e^M times its estimate: a group of hundreds of events with small ratios,
// whose integrand is far below the smallest double, integrates without
// underflow. A factor 1 - exp(-t r_i) that underflows to 0 (t r_i below
// the smallest double) makes the integrand 0 at that t: no logarithm of
// zero and no integer conversion of an infinite value.
#pragma once

#include <cstdint>

#include "numeric/vector_quadrature.h"

// One tied group for one integral; the settings' `integrand_data` points
// at it.
struct ExactTieSet {
  int32_t dimension;             // values the integrand writes: 1, 1 + n, or 1 + n + n(n+1)/2
  int32_t count;                 // n, the event records
  const double* risk;            // the n ratios r_i > 0
  const double* multiplicity;    // the n FREQ values m_i
};

// The value only; with first derivatives; with first and packed second
// derivatives (row i of the block: columns 0..i, the diagonal last).
int32_t evaluate_exact_integrand(double t, double step, double* out, QuadratureProblem* problem);
int32_t evaluate_exact_integrand_grad(double t, double step, double* out, QuadratureProblem* problem);
int32_t evaluate_exact_integrand_hess(double t, double step, double* out, QuadratureProblem* problem);

// The dimension of a group of n event records at evaluation order 0, 1, 2.
int64_t exact_integral_dimension(int64_t n, int32_t order);
