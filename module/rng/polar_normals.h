// The polar method's normal deviates in pieces that need not be taken one
// after another: a pair of the stream's uniforms u, w in (0, 1) becomes
// d1 = 2u - 1 and d2 = 2w - 1, is kept when s = d1^2 + d2^2 lies inside the
// unit circle (and not at its centre, where the scale would be 0 x
// infinity), and then yields the two independent deviates d1 g and d2 g,
// g = sqrt(-2 ln s / s). Whether a pair is kept and what it yields depend on
// its two uniforms alone, so a caller that has drawn the uniforms in
// order may judge and transform the pairs on several threads and keep the
// deviates of the kept pairs in pair order: the same values, in the same
// order, as the stream's normal variates (normal_variates) drawn from a
// stream with no deviate waiting.
#pragma once

#include <cmath>

struct PolarPair {
  double d1;
  double d2;
  double s;
};

inline PolarPair polar_pair(double u, double w) {
  PolarPair pair{(u - 1) + u, (w - 1) + w, 0.0};
  pair.s = pair.d1 * pair.d1 + pair.d2 * pair.d2;
  return pair;
}
// Both comparisons are made (no branch between them), so that a loop over
// many pairs judges them without a jump that the uniforms decide.
inline bool polar_pair_kept(const PolarPair& pair) { return !((pair.s >= 1) | (pair.s == 0)); }
// g of a kept pair from its s and ln s: a caller that transforms many
// pairs may take the logarithms in a loop of their own.
inline double polar_scale(double s, double log_s) { return std::sqrt(log_s * -2 / s); }
// The kept pair's two deviates.
inline void polar_deviates(const PolarPair& pair, double* first, double* second) {
  const double g = polar_scale(pair.s, std::log(pair.s));
  *first = pair.d1 * g;
  *second = pair.d2 * g;
}
