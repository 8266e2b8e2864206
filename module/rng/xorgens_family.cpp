// XORGENS: an xorgens generator with 4096 bits of state (64 words, lag 53,
// shifts 33, 26, 27, 29) and a Weyl sequence. It differs from the published
// xor4096i in its output, which adds weyl ^ (weyl >> 27) rather than
// weyl ^ (weyl >> 32) to the new word. It takes no byte seed.
#include "rng/family_slots.h"
#include "rng/uniform_conversions.h"

namespace {

constexpr int kWords = 64;
constexpr uint64_t kWeylStep = 0x61c8864680b583ebull;

struct XorgensState {
  uint64_t words[kWords];
  uint64_t weyl;
  uint64_t position;  // 0 .. 63, in the low 32 bits
};

// The xorshift recurrence that spreads the seed (period 2^64 - 1).
uint64_t spread(uint64_t v) {
  v ^= v << 10;
  v ^= v >> 15;
  v ^= v << 4;
  v ^= v >> 13;
  return v;
}

// One step of the main recurrence at position p; returns the new word.
uint64_t recur(XorgensState* s, uint32_t p) {
  uint64_t t = s->words[p];
  uint64_t v = s->words[(p + 11) & (kWords - 1)];
  t ^= t << 33;
  t ^= t >> 26;
  v ^= v << 27;
  v ^= v >> 29;
  s->words[p] = v ^ t;
  return s->words[p];
}

struct Xorgens {
  static constexpr const char* kKeyword = "XORGENS";
  static constexpr int64_t kStateBytes = sizeof(XorgensState);
  static constexpr int64_t kSeedBytes = 0;

  static uint64_t next64(void* state) {
    auto* s = static_cast<XorgensState*>(state);
    const uint32_t p = (static_cast<uint32_t>(s->position) + 1) & (kWords - 1);
    s->position = p;
    const uint64_t word = recur(s, p);
    s->weyl += kWeylStep;
    return word + (s->weyl ^ (s->weyl >> 27));
  }
  // Spreads the seed 64 times, fills the words from the spread sequence plus
  // the Weyl sequence, then discards 256 steps so that close seeds part.
  static void start(void* state, uint64_t seed) {
    auto* s = static_cast<XorgensState*>(state);
    uint64_t v = seed;
    for (int k = 0; k < 64; ++k) v = spread(v);
    uint64_t w = v;
    for (int k = 0; k < kWords; ++k) {
      v = spread(v);
      w += kWeylStep;
      s->words[k] = v + w;
    }
    uint32_t p = kWords - 1;
    for (int k = 0; k < 4 * kWords; ++k) {
      p = (p + 1) & (kWords - 1);
      recur(s, p);
    }
    s->position = p;
    s->weyl = w;
  }
};

}  // namespace

void install_xorgens(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Xorgens::kKeyword, "64-bit XORGENS*", 0x1013);
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  fill_keyless_slots(d);
  fill_state_slots<Xorgens>(d);
  d->seed_from_bytes = &no_seed_from_bytes;
  fill_seed64_slots<Xorgens>(d);
  d->next_u64 = &Xorgens::next64;
  d->next_u32 = &Uniform64Conversions<Xorgens>::next_u32;
  fill_uniform64_slots<Xorgens>(d);
}
