// The host's missing values: doubles whose exponent bits are all ones, with
// the missing kind in bits 40-47 and the two high bytes all ones.
//
// Kinds: 0xD1 the ordinary missing value ".", 0xD2 the special "._", and
// 0xBE down to 0xA5 the special ".A" to ".Z". Key comparisons order them
// "._" first, then ".", then ".A" to ".Z", all before every number.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint8_t kMissingOrdinary = 0xD1;
inline constexpr uint8_t kMissingUnderscore = 0xD2;
inline constexpr uint8_t kMissingLetterA = 0xBE;  // .A; .B is 0xBD, ... .Z is 0xA5

constexpr uint64_t missing_value_bits(uint8_t kind) {
  return 0xFFFF000000000000ull | (static_cast<uint64_t>(kind) << 40);
}
inline double make_missing_value(uint8_t kind) { return std::bit_cast<double>(missing_value_bits(kind)); }

// The exponent bits, all ones in a missing value.
inline constexpr uint64_t kMissingExponent = 0x7FF0000000000000ull;

constexpr bool is_missing_bits(uint64_t bits) { return (bits & kMissingExponent) == kMissingExponent; }
inline bool is_missing(double value) { return is_missing_bits(std::bit_cast<uint64_t>(value)); }
inline uint8_t missing_kind(double value) {
  return static_cast<uint8_t>((std::bit_cast<uint64_t>(value) >> 40) & 0xFF);
}

// The kind of ".A" to ".Z" for a letter 'A' to 'Z'.
constexpr uint8_t missing_letter_kind(char letter) {
  return static_cast<uint8_t>(kMissingLetterA - (letter - 'A'));
}
