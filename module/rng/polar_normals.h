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
//
// The logarithm of s is polar_log, not the C library's: it is written in
// plain arithmetic, so that a loop over many pairs runs it in vector
// registers (4 to 8 logarithms at a time where the C library's takes one)
// and gives the bits that a call for one pair gives.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// ln x for a positive normal x (a kept pair's s lies in [2^-104, 1), its
// d1 and d2 being multiples of 2^-52), within an ulp: x = m 2^k with m in [sqrt(2)/2, sqrt(2)),
// f = m - 1 and t = f / (2 + f), so that ln m = 2 atanh t = f - f^2/2 +
// t (f^2/2 + R), R = sum over i >= 1 of 2 t^(2i) / (2i + 1), taken to
// i = 11 (|t| <= 0.1716 leaves the rest below 2^-60 of the result); k ln 2
// is added in two parts, the first exact for any k.
inline double polar_log(double x) {
  constexpr double kLn2High = 0x1.62e42fee00000p-1, kLn2Low = 0x1.a39ef35793c76p-33;
  constexpr uint64_t kHalfRootTwoBits = 0x3fe6a09e667f3bcd, kOneBits = 0x3ff0000000000000;
  constexpr uint64_t kTwoTo52Bits = 0x4330000000000000;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  // k + 1023 from the exponent of x / (sqrt(2)/2), in integer operations
  // that vector registers hold.
  const uint64_t biased = (bits - kHalfRootTwoBits + kOneBits) >> 52;
  const double m = std::bit_cast<double>(bits - (biased << 52) + kOneBits);
  const double k = std::bit_cast<double>(kTwoTo52Bits | biased) - (0x1p52 + 1023.0);
  const double f = m - 1.0;
  const double half_square = 0.5 * f * f;
  const double t = f / (2.0 + f);
  // R = z (c1 + c2 z + ... + c11 z^10), c_i = 2 / (2i + 1), z = t^2, in
  // pairs of terms (Estrin's scheme): a short chain of dependent steps.
  const double z = t * t, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  auto c = [](int i) { return 2.0 / (2 * i + 1); };
  const double low = (c(1) + c(2) * z) + (c(3) + c(4) * z) * z2 + ((c(5) + c(6) * z) + (c(7) + c(8) * z) * z2) * z4;
  const double high = (c(9) + c(10) * z) + c(11) * z2;
  const double r = z * (low + high * z8);
  return k * kLn2High - ((half_square - (t * (half_square + r) + k * kLn2Low)) - f);
}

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
  const double g = polar_scale(pair.s, polar_log(pair.s));
  *first = pair.d1 * g;
  *second = pair.d2 * g;
}
