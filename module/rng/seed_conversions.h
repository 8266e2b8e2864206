// The rules by which every family turns seeds and keys given as doubles or
// as wide integers into the words it uses.
#pragma once

#include <cstdint>

// The library's marker of a value not given: the top 16 bits all ones (the
// host's missing values).
bool is_library_missing(double x);

// Converts by way of double precision: values from 2^63 on by subtracting
// 2^63 and setting the top bit after; negative values wrap modulo 2^64, a NaN
// gives 0 and values from 2^64 on the largest word.
uint64_t double_to_u64(double x);

// The 32-bit seed of a 64-bit word: the low 32 bits of x XOR (x >> 32).
constexpr uint32_t fold_to_u32(uint64_t x) { return static_cast<uint32_t>(x ^ (x >> 32)); }

// The seed slot for doubles: a missing value or one <= 0 takes the automatic
// seed of the family's width; any other value the one rng_validate_seed
// gives for it with the family's largest seed.
uint64_t seed64_from_double(double x, uint64_t largest);
uint32_t seed32_from_double(double x, uint64_t largest);

// True when a key given as a double asks for a key (not missing, not 0).
bool key_double_given(double x);
// fmod(x, 2^64) as a 64-bit word; the low 32 bits of fmod(x, 2^32).
uint64_t key64_from_double(double x);
uint32_t key32_from_double(double x);
