/*
 * Turns doubles into seed and key words; the seed and key functions all end in double_to_u64 or an
 * automatic seed.
 */
#include "rng/seed_conversions.h"

#include <cmath>
#include <cstring>

#include "rng/auto_seed.h"

namespace {
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
}  // namespace

bool is_library_missing(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // An ordinary quiet NaN such as 0x7ff8000000000000 does not match; the sign bit must be set too.
  return (bits >> 48) == 0xffffu;
}

uint64_t double_to_u64(double x) {
  if (std::isnan(x)) return 0;
  // -1 becomes 2^64 - 1, while -2^64 and anything below give 0.
  if (x < 0) return x > -kTwoTo64 ? 0 - double_to_u64(-x) : 0;
  if (x >= kTwoTo64) return UINT64_MAX;
  if (x >= kTwoTo63) return static_cast<uint64_t>(x - kTwoTo63) | (1ull << 63);
  return static_cast<uint64_t>(x);
}

uint64_t seed64_from_double(double x, uint64_t largest) {
  if (is_library_missing(x) || x <= 0) return rng_auto_seed64();
  return double_to_u64(rng_validate_seed(x, largest));
}

uint32_t seed32_from_double(double x, uint64_t largest) {
  if (is_library_missing(x) || x <= 0) return rng_auto_seed32();
  return static_cast<uint32_t>(double_to_u64(std::trunc(rng_validate_seed(x, largest))));
}

bool key_double_given(double x) { return !is_library_missing(x) && x != 0; }

// fmod keeps the sign of x, so a negative key then wraps in double_to_u64.
uint64_t key64_from_double(double x) { return double_to_u64(std::fmod(x, kTwoTo64)); }

uint32_t key32_from_double(double x) {
  return static_cast<uint32_t>(double_to_u64(std::trunc(std::fmod(x, 4294967296.0))));
}
