// PCG64I and PCG32I: permuted congruential generators with the RXS M XS
// output, taken from the new state (the published generators take it from
// the state before the step, so these run one output ahead). A key k makes
// the increment 2k + 1 and moves the state by 2k.
#include "rng/family_slots.h"
#include "rng/uniform_conversions.h"

namespace {

// The word's width is the generator's modulus: unsigned arithmetic wraps at 2^64 or 2^32, and the
// steps below rely on it.
template <class Word>
struct PcgState {
  Word s;
  // With the multipliers used here, an odd increment lets the state run through every value of the
  // word before it repeats.
  Word inc;  // odd
};

// Sets the increment of key 0. It has to run before set_pcg_key, as it would overwrite the
// increment of a key set earlier.
template <class Word>
void start_pcg(void* state, Word seed) {
  auto* p = static_cast<PcgState<Word>*>(state);
  p->inc = 1;
  p->s = seed + 1;
}

// Selects the stream of key k; a key of 0 changes nothing.
template <class Word>
int32_t set_pcg_key(void* state, Word key, int32_t result) {
  if (key == 0) return 0;
  auto* p = static_cast<PcgState<Word>*>(state);
  p->inc = 2 * key + 1;
  // Keeps the state at seed + inc, as start_pcg left it. Seed 5 starts with s = 6 and inc = 1; key
  // 3 then gives inc = 7 and s = 12. The sum holds for one key after a start, since a second call
  // adds to s again but replaces inc.
  p->s += 2 * key;
  return result;
}

struct Pcg64 {
  static constexpr const char* kKeyword = "PCG64I";
  static constexpr int64_t kStateBytes = sizeof(PcgState<uint64_t>);
  static constexpr int64_t kSeedBytes = 8;

  static uint64_t next64(void* state) {
    auto* p = static_cast<PcgState<uint64_t>*>(state);
    const uint64_t s = p->s * 6364136223846793005ull + p->inc;
    p->s = s;
    // The top five bits of the state choose the first shift, from 5 to 36, so it stays below the
    // word width.
    const uint64_t w = (s ^ (s >> ((s >> 59) + 5))) * 0xaef17502108ef2d9ull;
    return w ^ (w >> 43);
  }
  static void start(void* state, uint64_t seed) { start_pcg<uint64_t>(state, seed); }
  static int32_t key_u32(void* state, uint32_t key) { return set_pcg_key<uint64_t>(state, key, 1); }
  static int32_t key_u64(void* state, uint64_t key) { return set_pcg_key<uint64_t>(state, key, 2); }
  static int32_t key_double(void* state, double key) {
    return key_double_given(key) ? set_pcg_key<uint64_t>(state, key64_from_double(key), 1) : 0;
  }
};

struct Pcg32 {
  static constexpr const char* kKeyword = "PCG32I";
  static constexpr int64_t kStateBytes = sizeof(PcgState<uint32_t>);
  static constexpr int64_t kSeedBytes = 4;

  static uint32_t next32(void* state) {
    auto* p = static_cast<PcgState<uint32_t>*>(state);
    const uint32_t s = p->s * 747796405u + p->inc;
    p->s = s;
    // Here the top four bits choose a shift from 4 to 19.
    const uint32_t w = (s ^ (s >> ((s >> 28) + 4))) * 277803737u;
    return w ^ (w >> 22);
  }
  static void start(void* state, uint32_t seed) { start_pcg<uint32_t>(state, seed); }
  static int32_t key_u32(void* state, uint32_t key) { return set_pcg_key<uint32_t>(state, key, 2); }
  // Only the low 32 bits count: a key of 2^32 narrows to 0, changes nothing and returns 0.
  static int32_t key_u64(void* state, uint64_t key) {
    return set_pcg_key<uint32_t>(state, static_cast<uint32_t>(key), 1);
  }
  static int32_t key_double(void* state, double key) {
    return key_double_given(key) ? set_pcg_key<uint32_t>(state, key32_from_double(key), 1) : 0;
  }
};

}  // namespace

void install_pcg64i(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Pcg64::kKeyword, "64-bit PCG64i", 0x1057);
  d->state_bits = 64;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  // Doubling drops the key's top bit, so k and k + 2^63 would select the same stream; the limit
  // keeps accepted keys distinct.
  d->max_key = INT64_MAX;
  fill_state_slots<Pcg64>(d);
  fill_seed64_slots<Pcg64>(d);
  fill_single_key_slots<Pcg64>(d);
  d->next_u64 = &Pcg64::next64;
  d->next_u32 = &Uniform64Conversions<Pcg64>::next_u32;
  fill_uniform64_slots<Pcg64>(d);
}

void install_pcg32i(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Pcg32::kKeyword, "32-bit PCG32i", 0x82f);
  d->state_bits = 32;
  d->output_bits = 32;
  d->max_seed = UINT32_MAX;
  // The same limit for 32-bit words, where k and k + 2^31 coincide.
  d->max_key = INT32_MAX;
  fill_state_slots<Pcg32>(d);
  fill_seed32_slots<Pcg32>(d);
  fill_single_key_slots<Pcg32>(d);
  d->next_u32 = &Pcg32::next32;
  // The native output has 32 bits, so the 64-bit draw is the converted one here, the reverse of
  // PCG64I.
  d->next_u64 = &Uniform32Conversions<Pcg32>::next_u64;
  fill_uniform32_slots<Pcg32>(d);
}
