// SUBKEY32 and SUBKEY64: subtract-a-key sequences, x = x - k, whose raw
// output is the new x. The key k is the stream's key word.
//
// With k = 0 the sequence would repeat its seed forever (and a normal
// deviate drawn from it might never be accepted), so seeding starts k at an
// odd Weyl increment (the golden ratio in the word's width), which gives the
// full period; a non-zero key replaces it.
#include "rng/family_slots.h"
#include "rng/uniform_conversions.h"

namespace {

template <class Word>
struct SubkeyState {
  Word x;
  Word k;
};

template <class Word>
constexpr Word kDefaultIncrement = static_cast<Word>(0x9e3779b97f4a7c15ull >> (64 - 8 * sizeof(Word)));

template <class Word>
Word subtract_key(void* state) {
  auto* s = static_cast<SubkeyState<Word>*>(state);
  s->x -= s->k;
  return s->x;
}

template <class Word>
void start_subkey(void* state, Word seed) {
  auto* s = static_cast<SubkeyState<Word>*>(state);
  s->x = seed;
  s->k = kDefaultIncrement<Word>;
}

// Sets the key; a key of 0 changes nothing.
template <class Word>
int32_t set_key(void* state, Word key, int32_t result) {
  if (key == 0) return 0;
  static_cast<SubkeyState<Word>*>(state)->k = key;
  return result;
}

struct Subkey32 {
  static constexpr const char* kKeyword = "SUBKEY32";
  static constexpr int64_t kStateBytes = sizeof(SubkeyState<uint32_t>);
  static constexpr int64_t kSeedBytes = 4;
  static uint32_t next32(void* state) { return subtract_key<uint32_t>(state); }
  static void start(void* state, uint32_t seed) { start_subkey<uint32_t>(state, seed); }
  static int32_t key_u32(void* state, uint32_t key) { return set_key<uint32_t>(state, key, 2); }
  static int32_t key_u64(void* state, uint64_t key) {
    return set_key<uint32_t>(state, static_cast<uint32_t>(key), 1);
  }
  static int32_t key_double(void* state, double key) {
    return key_double_given(key) ? set_key<uint32_t>(state, key32_from_double(key), 1) : 0;
  }
};

struct Subkey64 {
  static constexpr const char* kKeyword = "SUBKEY64";
  static constexpr int64_t kStateBytes = sizeof(SubkeyState<uint64_t>);
  static constexpr int64_t kSeedBytes = 8;
  static uint64_t next64(void* state) { return subtract_key<uint64_t>(state); }
  static void start(void* state, uint64_t seed) { start_subkey<uint64_t>(state, seed); }
  static int32_t key_u32(void* state, uint32_t key) { return set_key<uint64_t>(state, key, 1); }
  static int32_t key_u64(void* state, uint64_t key) { return set_key<uint64_t>(state, key, 2); }
  static int32_t key_double(void* state, double key) {
    return key_double_given(key) ? set_key<uint64_t>(state, key64_from_double(key), 1) : 0;
  }
};

}  // namespace

void install_subkey32(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Subkey32::kKeyword, "32-bit Subtract Key", 0x82f);
  d->state_bits = 32;
  d->output_bits = 32;
  d->max_seed = UINT32_MAX;
  d->max_key = UINT32_MAX;
  fill_state_slots<Subkey32>(d);
  fill_seed32_slots<Subkey32>(d);
  fill_single_key_slots<Subkey32>(d);
  d->next_u32 = &Subkey32::next32;
  d->next_u64 = &Uniform32Conversions<Subkey32>::next_u64;
  fill_uniform32_slots<Subkey32>(d);
}

void install_subkey64(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Subkey64::kKeyword, "64-bit Subtract Key", 0x1057);
  d->state_bits = 64;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  d->max_key = UINT64_MAX;
  fill_state_slots<Subkey64>(d);
  fill_seed64_slots<Subkey64>(d);
  fill_single_key_slots<Subkey64>(d);
  d->next_u64 = &Subkey64::next64;
  d->next_u32 = &Uniform64Conversions<Subkey64>::next_u32;
  fill_uniform64_slots<Subkey64>(d);
}
