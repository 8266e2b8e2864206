/*
 * Evaluates the basis and its x-derivative at one point into arrays with matching positions, so
 * the likelihood can dot both with the same stratum parameters.
 */
#include "bayes/models/spline/spline_basis.h"

namespace {

double positive_part(double u) { return u > 0 ? u : 0.0; }

// The weight of the first boundary knot in interior term j.
double boundary_weight(const double* knots, int32_t n, int32_t j) {
  // Needs knots[n] > knots[0], else it divides by zero; knots 0, 1, 4 give the middle one 3/4.
  return (knots[n] - knots[j]) / (knots[n] - knots[0]);
}

}  // namespace

void spline_basis_values(const double* knots, int32_t n, double x, double* v) {
  v[0] = 1.0;
  v[1] = x;
  const double low = positive_part(x - knots[0]), high = positive_part(x - knots[n]);
  for (int32_t j = 1; j < n; ++j) {
    const double lambda = boundary_weight(knots, n, j);
    const double u = positive_part(x - knots[j]);
    // Past knots[n] the cubic and quadratic parts cancel, because the two weights average the
    // boundary knots to knots[j].
    v[j + 1] = u * u * u - lambda * low * low * low - (1 - lambda) * high * high * high;
  }
}

void spline_basis_slopes(const double* knots, int32_t n, double x, double* d) {
  d[0] = 0.0;
  d[1] = 1.0;
  const double low = positive_part(x - knots[0]), high = positive_part(x - knots[n]);
  for (int32_t j = 1; j < n; ++j) {
    const double lambda = boundary_weight(knots, n, j);
    const double u = positive_part(x - knots[j]);
    // For knots 0, 1, 4, both x = 5 and x = 6 give -9, the constant slope of the linear tail.
    d[j + 1] = 3 * (u * u - lambda * low * low - (1 - lambda) * high * high);
  }
}
