// The Mersenne Twister state vectors, their block regeneration and their
// tempering: MT19937 (624 32-bit words) and MT19937-64 (312 64-bit words).
// The position word lies directly behind the vector.
#pragma once

#include <cstdint>

struct MtState {
  uint32_t words[624];
  int32_t position;  // next word to deliver; 624: regenerate before the next draw
};
static_assert(sizeof(MtState) == 2500);

struct Mt64State {
  uint64_t words[312];
  int32_t position;  // 312: regenerate before the next draw
};
static_assert(sizeof(Mt64State) == 2504);

template <class Word, int N, int M, Word Matrix, Word Upper>
inline void regenerate_twister(Word* mt) {
  constexpr Word lower = static_cast<Word>(~Upper);
  auto twist = [](Word upper_from, Word lower_from, Word far) {
    const Word y = (upper_from & Upper) | (lower_from & lower);
    // The matrix term without a branch: all ones when the low bit is set.
    return far ^ (y >> 1) ^ (Matrix & (Word{0} - (y & 1)));
  };
  int k = 0;
  for (; k < N - M; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
  for (; k < N - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M - N]);
  mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
}

inline void regenerate_mt32(MtState* s) {
  regenerate_twister<uint32_t, 624, 397, 0x9908b0dfu, 0x80000000u>(s->words);
  s->position = 0;
}

inline void regenerate_mt64(Mt64State* s) {
  regenerate_twister<uint64_t, 312, 156, 0xb5026f5aa96619e9ull, 0xffffffff80000000ull>(s->words);
  s->position = 0;
}

inline uint32_t temper_mt32(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// The 32-bit twisters' stream uniform: the next tempered word that is not
// 0, times 0x1.fffffffffffffp-33 (one unit in the last place below 2^-32),
// so never 0 and never 1.
double mt32_stream_uniform(void* state);
// Fills `out` with `count` of those uniforms, the same values that `count`
// calls of mt32_stream_uniform give, a stretch of the vector at a time.
void fill_mt32_stream_uniforms(MtState* s, double* out, uint64_t count);

inline uint64_t temper_mt64(uint64_t x) {
  x ^= (x >> 29) & 0x5555555555555555ull;
  x ^= (x << 17) & 0x71d67fffeda60000ull;
  x ^= (x << 37) & 0xfff7eee000000000ull;
  x ^= x >> 43;
  return x;
}
