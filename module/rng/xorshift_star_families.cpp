// XOR1024 and XOR4096: the xorshift1024* and xorshift4096* generators over
// 16 and 64 words, with a position that walks the words. The raw output is
// the word just written times the family's multiplier.
#include "rng/family_slots.h"
#include "rng/murmur_hash.h"
#include "rng/uniform_conversions.h"

namespace {

template <int N>
struct XorStarState {
  uint64_t words[N];
  uint64_t position;  // 0 .. N - 1, in the low 32 bits
};

template <int N, int A, int B, int C, uint64_t Multiplier, const char* Keyword>
struct XorStar {
  using State = XorStarState<N>;
  static constexpr const char* kKeyword = Keyword;
  static constexpr int64_t kStateBytes = sizeof(State);
  static constexpr int64_t kSeedBytes = 8 * N;

  static uint64_t next64(void* state) {
    auto* s = static_cast<State*>(state);
    uint32_t p = static_cast<uint32_t>(s->position);
    const uint64_t s0 = s->words[p];
    p = (p + 1) & (N - 1);
    uint64_t s1 = s->words[p];
    s1 ^= s1 << A;
    s->words[p] = s1 ^ s0 ^ (s1 >> B) ^ (s0 >> C);
    s->position = p;
    return s->words[p] * Multiplier;
  }
  // The words after the first come from the seed through the finaliser.
  static void start(void* state, uint64_t seed) {
    auto* s = static_cast<State*>(state);
    s->words[0] = seed;
    for (int k = 1; k < N; ++k) s->words[k] = fmix64(seed + k);
    s->position = 0;
  }
  // Zero is a fixed point of the recurrence.
  static void restore_nonzero(void* state) {
    if (state_is_zero(state, kSeedBytes)) static_cast<State*>(state)->words[0] = 1;
  }
};

constexpr char kXor1024[] = "XOR1024";
constexpr char kXor4096[] = "XOR4096";
using Xor1024 = XorStar<16, 31, 11, 30, 0x106689d45497fdb5ull, kXor1024>;
using Xor4096 = XorStar<64, 25, 3, 49, 0x74321163eec4a005ull, kXor4096>;

template <class Family>
void install_xor_star(GeneratorDescriptor* d, const char* description, int32_t state_bits) {
  begin_family_install(d, Family::kKeyword, description, 0x1017);
  d->state_bits = state_bits;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  fill_keyless_slots(d);
  fill_state_slots<Family>(d);
  fill_seed64_slots<Family>(d);
  d->next_u64 = &Family::next64;
  d->next_u32 = &Uniform64Conversions<Family>::next_u32;
  fill_uniform64_slots<Family>(d);
}

}  // namespace

void install_xor1024(GeneratorDescriptor* d, uint64_t) {
  install_xor_star<Xor1024>(d, "64-bit XORSHIFT1024*", 1024);
}

void install_xor4096(GeneratorDescriptor* d, uint64_t) {
  install_xor_star<Xor4096>(d, "64-bit XORSHIFT4096*", 4096);
}
