// The conversions of raw outputs to doubles, written once and compiled
// around each family's step, so that every uniform slot of a family is a
// routine of its own that draws inline.
//
// A family describes its step with a small record: `Step::next32(state)`
// (one 32-bit raw output k) or `Step::next64(state)` (one 64-bit raw output
// y). Each conversion advances the generator exactly as many raw outputs as
// it uses. Scalings by powers of two are exact; "rounded" means the exact
// value rounded to the nearest double, ties to even.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "rng/generator_descriptor.h"

// Raw outputs drawn again by the open conversions before they give up.
inline constexpr int32_t kOpenUniformTries = 99;
// 64-bit outputs from this value on round to 1.0 after scaling by 2^-64.
inline constexpr uint64_t kRoundsToOne = 0xfffffffffffffc00ull;

// A 64-bit word rounded to the nearest double, without the branch on the
// top bit that a direct conversion takes: both halves convert exactly and
// their sum is rounded once.
inline double word_to_double(uint64_t y) {
  return static_cast<double>(static_cast<int64_t>(y >> 32)) * 0x1p32 +
         static_cast<double>(static_cast<int64_t>(y & 0xffffffffu));
}

template <class Step>
struct Uniform32Conversions {
  // k x 2^-32 in (0, 1): a zero output is drawn again, at most 99 outputs in
  // all (the 99th is used even when it is 0).
  static double open(void* state) {
    uint32_t k = Step::next32(state);
    for (int32_t tries = 1; k == 0 && tries < kOpenUniformTries; ++tries) k = Step::next32(state);
    return k * 0x1p-32;
  }
  static double mid(void* state) { return (Step::next32(state) + 0.5) * 0x1p-32; }
  static double open_closed(void* state) { return (Step::next32(state) + 1.0) * 0x1p-32; }
  static double closed_open(void* state) { return Step::next32(state) * 0x1p-32; }
  // An odd k is raised to the next even value, so that both ends occur.
  static double closed(void* state) {
    const uint32_t k = Step::next32(state);
    return (static_cast<double>(k) + (k & 1u)) * 0x1p-32;
  }
  static uint64_t next_u64(void* state) {
    const uint64_t first = Step::next32(state);
    return (first << 32) | Step::next32(state);
  }
};

template <class Step>
struct Uniform64Conversions {
  static double open53(void* state) {
    uint64_t m = Step::next64(state) >> 11;
    for (int32_t tries = 1; m == 0 && tries < kOpenUniformTries; ++tries) m = Step::next64(state) >> 11;
    return static_cast<double>(m) * 0x1p-53;
  }
  static double odd53(void* state) { return static_cast<double>((Step::next64(state) >> 11) | 1u) * 0x1p-53; }
  static double open_closed53(void* state) {
    return static_cast<double>((Step::next64(state) >> 11) + 1) * 0x1p-53;
  }
  static double closed_open53(void* state) {
    return static_cast<double>(Step::next64(state) >> 11) * 0x1p-53;
  }
  static double closed53(void* state) {
    const uint64_t m = Step::next64(state) >> 11;
    return static_cast<double>(m + (m & 1u)) * 0x1p-53;
  }
  // y x 2^-64 rounded in (0, 1): 0 and values that round to 1.0 are drawn
  // again, without limit.
  static double open64(void* state) {
    for (;;) {
      const uint64_t y = Step::next64(state);
      if (y != 0 && y < kRoundsToOne) return word_to_double(y) * 0x1p-64;
    }
  }
  // Values that would round to 1.0 keep only their low ten bits, moved to the top.
  static double odd64(void* state) {
    uint64_t y = Step::next64(state) | 1u;
    if (y >= kRoundsToOne) y <<= 54;
    return word_to_double(y) * 0x1p-64;
  }
  static double open_closed64(void* state) {
    const uint64_t y = Step::next64(state);
    return y == UINT64_MAX ? 1.0 : word_to_double(y + 1) * 0x1p-64;
  }
  static double closed_open64(void* state) {
    uint64_t y = Step::next64(state);
    if (y >= kRoundsToOne) y <<= 54;
    return word_to_double(y) * 0x1p-64;
  }
  static double closed64(void* state) { return word_to_double(Step::next64(state)) * 0x1p-64; }

  // A uniform real on [0, 1] rounded to the nearest double, with full
  // precision down to 2^-1074: zero outputs move the exponent down by 64,
  // leading zero bits are filled from the next output, and the lowest bit is
  // set so that the rounding never meets a tie.
  static double full_precision(void* state) {
    int32_t e = -64;
    uint64_t y = Step::next64(state);
    while (y == 0) {
      e -= 64;
      if (e < -1074) return 0.0;
      y = Step::next64(state);
    }
    const int32_t c = std::countl_zero(y);
    if (c > 0) {
      const uint64_t z = Step::next64(state);
      y = (y << c) | (z >> (64 - c));
      e -= c;
    }
    return std::ldexp(word_to_double(y | 1u), e);
  }
  static uint32_t next_u32(void* state) { return static_cast<uint32_t>(Step::next64(state) >> 32); }
};

// Fills the 32-bit variant slots and the shared uniform_open and
// uniform_scaled slots of a family with 32-bit raw outputs.
template <class Step>
void fill_uniform32_slots(GeneratorDescriptor* d) {
  using C = Uniform32Conversions<Step>;
  d->uniform32_open = &C::open;
  d->uniform32_mid = &C::mid;
  d->uniform32_open_closed = &C::open_closed;
  d->uniform32_closed_open = &C::closed_open;
  d->uniform32_closed = &C::closed;
  d->uniform_open = &C::open;
  d->uniform_scaled = &C::closed_open;
}

// Fills the 53-bit and 64-bit variant slots, the full-precision uniform and
// the shared uniform_open and uniform_scaled slots of a 64-bit family.
template <class Step>
void fill_uniform64_slots(GeneratorDescriptor* d) {
  using C = Uniform64Conversions<Step>;
  d->uniform53_open = &C::open53;
  d->uniform53_odd = &C::odd53;
  d->uniform53_open_closed = &C::open_closed53;
  d->uniform53_closed_open = &C::closed_open53;
  d->uniform53_closed = &C::closed53;
  d->uniform64_open = &C::open64;
  d->uniform64_odd = &C::odd64;
  d->uniform64_open_closed = &C::open_closed64;
  d->uniform64_closed_open = &C::closed_open64;
  d->uniform64_closed = &C::closed64;
  d->uniform_full_precision = &C::full_precision;
  d->uniform_open = &C::open64;
  d->uniform_scaled = &C::closed64;
}
