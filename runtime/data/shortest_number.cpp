#include "data/shortest_number.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace rt {

namespace {

constexpr int kDigits = 15;
constexpr int kLowestExponent = -8;
constexpr int kHighestExponent = kDigits - 1;
constexpr int kExactPowers = 23;  // 1e0 to 1e22 are doubles exactly
constexpr double kPowers[kExactPowers] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
static_assert(kHighestExponent - kLowestExponent < kExactPowers);
constexpr int kExponentBias = 1023;  // of a double's binary exponent; a subnormal's reads as -1023
constexpr int64_t kLowest15 = 100000000000000;    // 1e14
constexpr int64_t kBeyond15 = 1000000000000000;   // 1e15

char* write_digits(char* out, const char* digits, int count) {
  std::memcpy(out, digits, static_cast<size_t>(count));
  return out + count;
}

char* write_exponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

// `count` digits d1 d2 ... of the value d1.d2... x 10^exponent, in the
// shorter form.
char* write_form(char* out, const char* digits, int count, int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int scientific = count + (count > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  const int fixed = exponent < 0 ? 1 - exponent + count : (count <= exponent + 1 ? exponent + 1 : count + 1);
  if (fixed > scientific) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = write_digits(out, digits + 1, count - 1);
    }
    return write_exponent(out, exponent);
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int k = -1; k > exponent; --k) *out++ = '0';
    return write_digits(out, digits, count);
  }
  if (count <= exponent + 1) {
    out = write_digits(out, digits, count);
    for (int k = count; k <= exponent; ++k) *out++ = '0';
    return out;
  }
  out = write_digits(out, digits, exponent + 1);
  *out++ = '.';
  return write_digits(out, digits + exponent + 1, count - exponent - 1);
}

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The `count` digits of `number`, two at a time from the last.
void write_digits_of(char* digits, uint64_t number, int count) {
  int k = count;
  for (; k >= 2; k -= 2, number /= 100) std::memcpy(digits + k - 2, kDigitPairs + 2 * (number % 100), 2);
  if (k == 1) digits[0] = static_cast<char>('0' + number);
}

// The number without its trailing zeros (at most 14 of 15 digits), and in
// `count` the digits left of 15.
uint64_t without_trailing_zeros(uint64_t number, int* count) {
  *count = kDigits;
  for (const auto& [power, zeros] : {std::pair<uint64_t, int>{100000000, 8}, {10000, 4}, {100, 2}, {10, 1}})
    if (number % power == 0) {
      number /= power;
      *count -= zeros;
    }
  return number;
}

// The 15 digits of a magnitude whose leading digit has the decimal exponent
// `exponent`, when they read back as it; 0 when they do not or the
// exponent is not the magnitude's (the digits have 16 or 14).
int64_t fifteen_digits(double magnitude, int exponent) {
  const double scale = kPowers[kHighestExponent - exponent];
  // Rounded to nearest (a tie either way: its digits do not read back).
  const auto rounded = static_cast<int64_t>(magnitude * scale + 0.5);
  if (rounded < kLowest15 || rounded >= kBeyond15 || static_cast<double>(rounded) / scale != magnitude) return 0;
  return rounded;
}

}  // namespace

char* write_shortest_number(char* out, double value) {
  assert(std::isfinite(value));
  const double magnitude = std::fabs(value);
  if (magnitude > 0) {
    // The decimal exponent of the leading digit is that of the binary one
    // or one more: floor(binary x log10 2), 78913 / 2^18 standing for
    // log10 2 (exact over the exponents of doubles).
    const int binary = static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7FF) - kExponentBias;
    const int guess = (binary * 78913) >> 18;
    for (int exponent = guess; exponent <= guess + 1; ++exponent) {
      if (exponent < kLowestExponent || exponent > kHighestExponent) continue;
      const int64_t rounded = fifteen_digits(magnitude, exponent);
      if (rounded == 0) continue;
      int count = 0;
      const uint64_t significant = without_trailing_zeros(static_cast<uint64_t>(rounded), &count);
      char digits[kDigits];
      write_digits_of(digits, significant, count);
      if (value < 0) *out++ = '-';
      return write_form(out, digits, count, exponent);
    }
  }
  const auto [end, ec] = std::to_chars(out, out + kLongestShortestNumber, value);
  assert(ec == std::errc() && "the shortest text of a double fits its longest");
  return end;
}

}  // namespace rt
