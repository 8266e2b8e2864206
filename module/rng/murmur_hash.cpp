/*
 * Computes two seeded hashes that keep nothing between calls. Both fold the input into their
 * accumulators block by block, mix in the length and end with the header's finalisers. The first
 * takes any number of bytes, the second whole 64-bit words.
 */
#include "rng/murmur_hash.h"

#include <bit>
#include <cstring>

uint32_t murmur3_32(const void* data, int64_t length, uint32_t seed) {
  constexpr uint32_t c1 = 0xcc9e2d51u;
  constexpr uint32_t c2 = 0x1b873593u;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int64_t blocks = length / 4;
  uint32_t h = seed;
  for (int64_t i = 0; i < blocks; ++i) {
    uint32_t k;
    std::memcpy(&k, bytes + 4 * i, 4);  // little-endian words
    k *= c1;
    k = std::rotl(k, 15);
    k *= c2;
    h ^= k;
    h = std::rotl(h, 13);
    h = h * 5 + 0xe6546b64u;
  }
  const unsigned char* tail = bytes + 4 * blocks;
  uint32_t k = 0;
  // The cases fall through to gather 1 to 3 leftover bytes in little-endian order; a length of 7
  // is one block and three tail bytes. With none left, h stays as it is.
  switch (length & 3) {
    case 3:
      k ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = std::rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<uint32_t>(length);
  return fmix32(h);
}

uint64_t murmur3_128(const uint64_t* words, int64_t count, uint64_t seed) {
  constexpr uint64_t c1 = 0x87c37b91114253d5ull;
  constexpr uint64_t c2 = 0x4cf5ad432745937full;
  uint64_t h1 = seed;
  uint64_t h2 = seed;
  // Rounds up, so three words make two pairs, and the length mixed in below is 32 bytes, not 24.
  const int64_t pairs = (count + 1) / 2;
  for (int64_t i = 0; i < pairs; ++i) {
    uint64_t k1 = words[2 * i];
    uint64_t k2 = 2 * i + 1 < count ? words[2 * i + 1] : fmix64(seed);
    k1 *= c1;
    k1 = std::rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 = std::rotl(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729u;
    k2 *= c2;
    k2 = std::rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    h2 = std::rotl(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5u;
  }
  const uint64_t length = 16 * static_cast<uint64_t>(pairs);
  h1 ^= length;
  h2 ^= length;
  h1 += h2;
  h2 += h1;
  h1 = fmix64(h1);
  h2 = fmix64(h2);
  h1 += h2;
  h2 += h1;
  return h1 ^ h2;
}
