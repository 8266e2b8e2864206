// MurmurHash3 pieces of the library: the two finalisers, which several
// families use to spread seeds and keys over their state, and the x86 32-bit
// and x64 128-bit hashes, with which the Mersenne Twister families mix keys.
#pragma once

#include <cstdint>

// The 64-bit finaliser: a bijection that spreads every input bit.
constexpr uint64_t fmix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// The 32-bit finaliser.
constexpr uint32_t fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// MurmurHash3 x86 32-bit of `length` bytes with a 32-bit seed.
uint32_t murmur3_32(const void* data, int64_t length, uint32_t seed);

// MurmurHash3 x64 128-bit over 64-bit words taken in pairs, with both halves
// started at the 64-bit seed; an odd last word is paired with fmix64(seed).
// Returns the XOR of the two halves.
uint64_t murmur3_128(const uint64_t* words, int64_t count, uint64_t seed);
