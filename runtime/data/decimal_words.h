// Decimal digits read from words of eight bytes (the first byte the
// lowest), and the short decimal field read that way: the road by which
// nearly every number of a large data set is read, inline where records
// are read so that it costs no call.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "data/numeric_cell.h"

namespace rt {

// Powers of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr uint64_t kIntegerPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
inline constexpr int64_t kWordBytes = 8;
inline constexpr uint64_t kEachByte = 0x0101010101010101;
// The lowest `count` bytes of a word, for `count` from 0 to 8.
inline constexpr uint64_t kLowBytes[] = {0,
                                         0xFF,
                                         0xFFFF,
                                         0xFFFFFF,
                                         0xFFFFFFFF,
                                         0xFFFFFFFFFF,
                                         0xFFFFFFFFFFFF,
                                         0xFFFFFFFFFFFFFF,
                                         0xFFFFFFFFFFFFFFFF};

// Eight bytes from `p` with their '0' bits flipped: a digit becomes its
// value.
inline uint64_t digit_values(const char* p) {
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes ^ (kEachByte * '0');
}

// The top bit of each byte of `values` (bytes with their '0' bits flipped)
// that was not a digit: 10 or more in its low seven bits (adding 0x76
// reaches 0x80), or a top bit of its own.
inline uint64_t non_digit_bytes(uint64_t values) {
  return (((values & kEachByte * 0x7F) + kEachByte * 0x76) | values) & kEachByte * 0x80;
}

// The number written by eight digits whose values (0 to 9) are the bytes
// of `values`, the first digit the highest: pairs of digits are joined in
// each 16 bits, pairs of pairs in each 32, then the two halves.
inline uint64_t eight_digit_value(uint64_t values) {
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FF;
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFF;
  return (values * 10000 + (values >> 32)) & 0xFFFFFFFF;
}

// The number written by the first `count` (0 to 8) digit values of
// `values`: shifted up, they are the last of eight with zeros before (the
// shift is masked so that a count of 0, whose bytes are all cleared,
// shifts by nothing).
inline uint64_t leading_digits_value(uint64_t values, int64_t count) {
  return eight_digit_value((values & kLowBytes[count]) << ((kWordBytes - count) * 8 & 63));
}

// `magnitude` (not negative) with the sign bit set when `negative`.
inline double with_sign(double magnitude, bool negative) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | static_cast<uint64_t>(negative) << 63);
}

// Bytes from the start of a field that read_short_decimal may look at,
// whether or not they belong to the field.
inline constexpr int64_t kShortDecimalReach = kWordBytes + 2;

// True when the bytes [first, last) are a decimal number of the short form
// read here, at most eight digits with or without a point and an optional
// minus sign, and at least kShortDecimalReach bytes up to `readable_end`
// follow `first`; its value then goes to `*value`. Such a number is one
// scan_decimal converts exactly, and the value is the one it gives. False
// for any other field, which is then for scan_decimal to read.
//
// The number is read from two words: the one at the start of its digits,
// whose first byte that is no digit must be the point (or the end of the
// field), and the one a byte further on, which holds the digits after the
// point one place lower. The digits before the point from the first and
// the rest from the second are the digits without the point, converted at
// once; the field's length, known beforehand, says how many there are, so
// that no byte is looked at one by one. Their value, below 2^53, divided
// by the power of ten of the digits after the point (1 when there are
// none, which leaves it as it is) is correctly rounded.
inline bool read_short_decimal(const char* const first, const char* const last, const char* const readable_end,
                               double* value) {
  if (readable_end - first < kShortDecimalReach) return false;
  const bool negative = *first == '-';
  const char* const p = first + static_cast<int>(negative);
  const int64_t length = last - p;
  if (static_cast<uint64_t>(length - 1) > static_cast<uint64_t>(kWordBytes)) return false;
  const uint64_t head = digit_values(p);
  // When the first eight bytes are all digits the eighth stands for the
  // point: it is none, and such a field is refused.
  const int64_t point = __builtin_ctzll(non_digit_bytes(head) | uint64_t{1} << 63) / 8;
  const bool has_point = point < length;
  const int64_t digits = length - static_cast<int64_t>(has_point);
  const uint64_t joined = (head & kLowBytes[point]) | (digit_values(p + 1) & ~kLowBytes[point]);
  if ((has_point && p[point] != '.') | (digits == 0) | (digits > kWordBytes) ||
      (non_digit_bytes(joined) & kLowBytes[digits]) != 0)
    return false;
  const auto mantissa = static_cast<int64_t>(leading_digits_value(joined, digits));
  *value = with_sign(static_cast<double>(mantissa) / kExactPowersOfTen[digits - point], negative);
  return true;
}

}  // namespace rt
