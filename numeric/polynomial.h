// Horner evaluation of a polynomial from its coefficients.
#pragma once

// c[0] + c[1] x + ... + c[N-1] x^(N-1).
template <int N>
double evaluate_polynomial(const double (&c)[N], double x) {
  static_assert(N > 0, "a polynomial has at least one coefficient");
  double r = c[N - 1];
  for (int i = N - 2; i >= 0; --i) r = r * x + c[i];
  return r;
}
