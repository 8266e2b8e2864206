// The Threefry block functions with 20 rounds: Threefry-2x64, Threefry-2x32
// and Threefry-4x64. Each encrypts a counter of two or four words under a
// key of as many words. The key schedule adds a parity word (the XOR of the
// key words and 0x1bd11bdaa9fc1a22, or 0x1bd11bda for 32-bit words) and is
// injected before the first round and after every fourth, the injection
// number added to the last word.
#pragma once

#include <bit>
#include <cstdint>

template <class Word>
inline constexpr Word kThreefryParity = static_cast<Word>(0x1bd11bdaa9fc1a22ull >> (64 - 8 * sizeof(Word)));

inline constexpr int kThreefryRounds = 20;
inline constexpr int kRotations2x64[8] = {16, 42, 12, 31, 16, 32, 24, 21};
inline constexpr int kRotations2x32[8] = {13, 15, 26, 6, 17, 29, 16, 24};
inline constexpr int kRotations4x64[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37},
                                             {25, 33}, {46, 12}, {58, 22}, {32, 32}};

template <class Word>
inline void threefry2_block(const Word counter[2], const Word key[2], Word out[2]) {
  constexpr const int* rotations = sizeof(Word) == 8 ? kRotations2x64 : kRotations2x32;
  const Word schedule[3] = {key[0], key[1], static_cast<Word>(kThreefryParity<Word> ^ key[0] ^ key[1])};
  Word x0 = counter[0] + schedule[0];
  Word x1 = counter[1] + schedule[1];
  // Unrolled, so that every rotation and injection is a constant.
#pragma GCC unroll 20
  for (int r = 0; r < kThreefryRounds; ++r) {
    x0 += x1;
    x1 = std::rotl(x1, rotations[r % 8]);
    x1 ^= x0;
    if (r % 4 == 3) {
      const int j = (r + 1) / 4;
      x0 += schedule[j % 3];
      x1 += schedule[(j + 1) % 3] + static_cast<Word>(j);
    }
  }
  out[0] = x0;
  out[1] = x1;
}

inline void threefry4x64_block(const uint64_t counter[4], const uint64_t key[4], uint64_t out[4]) {
  const uint64_t schedule[5] = {key[0], key[1], key[2], key[3],
                                kThreefryParity<uint64_t> ^ key[0] ^ key[1] ^ key[2] ^ key[3]};
  uint64_t x[4];
  for (int i = 0; i < 4; ++i) x[i] = counter[i] + schedule[i];
#pragma GCC unroll 20
  for (int r = 0; r < kThreefryRounds; ++r) {
    const int* rotation = kRotations4x64[r % 8];
    // Even rounds mix (0, 1) and (2, 3); odd rounds (0, 3) and (2, 1).
    const int a = r % 2 == 0 ? 1 : 3;
    const int b = r % 2 == 0 ? 3 : 1;
    x[0] += x[a];
    x[a] = std::rotl(x[a], rotation[0]);
    x[a] ^= x[0];
    x[2] += x[b];
    x[b] = std::rotl(x[b], rotation[1]);
    x[b] ^= x[2];
    if (r % 4 == 3) {
      const int j = (r + 1) / 4;
      for (int i = 0; i < 4; ++i) x[i] += schedule[(j + i) % 5];
      x[3] += static_cast<uint64_t>(j);
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = x[i];
}
