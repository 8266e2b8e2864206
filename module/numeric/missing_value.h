// Missing values: doubles whose exponent bits (52-62) are all ones. The
// missing kind sits in bits 40-47; the library writes kind 0xD1 wherever a
// value cannot be computed.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr int32_t kMissingKindUncomputable = 0xD1;

// 1 when the exponent field of x is all ones (every NaN and both infinities),
// else 0. Reads the bits only, so no floating-point condition can arise.
inline int32_t is_missing_value(double x) {
  constexpr uint64_t exponent_mask = 0x7FF0000000000000ull;
  return (std::bit_cast<uint64_t>(x) & exponent_mask) == exponent_mask ? 1 : 0;
}

// The missing value of the given kind: the top 16 bits all ones and the kind
// byte in bits 40-47 (kind 0xD1 gives the pattern 0xFFFFD10000000000).
inline double make_missing_value(int32_t kind) {
  const uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(kind & 0xFF) << 40);
  return std::bit_cast<double>(bits);
}
