// FRY2X64, FRY2X32 and FRY4X64: counter-based generators that encrypt an
// incrementing block counter under a key with Threefry-20.
//
// Seeding with s sets the key to (s, F(s + 1), F(s + 2), ...) with F the
// MurmurHash3 finaliser of the word width, and the counter to 1. A key
// changes key word 1 by XOR with F(key); a second key sets the counter's
// high word (two-word families) or changes key word 2 (FRY4X64). Blocks are
// computed lazily, when a draw finds the position at 0, and every output of
// a block is delivered before the counter moves on.
#include "rng/family_slots.h"
#include "rng/murmur_hash.h"
#include "rng/threefry_block.h"
#include "rng/uniform_conversions.h"

namespace {

template <class Word, int W>
struct FryState {
  Word block_counter[W];  // one little-endian number, word 0 lowest
  Word key_words[W];
  Word block_outputs[W];  // outputs of the block last computed
  Word position;          // next output; 0: the current counter's block is not computed yet
};

template <class Word>
Word finalise(Word x) {
  if constexpr (sizeof(Word) == 8)
    return fmix64(x);
  else
    return fmix32(x);
}

template <class Word, int W>
void compute_block(FryState<Word, W>* s) {
  if constexpr (W == 2)
    threefry2_block<Word>(s->block_counter, s->key_words, s->block_outputs);
  else
    threefry4x64_block(s->block_counter, s->key_words, s->block_outputs);
}

template <class Word, int W, const char* Keyword>
struct Fry {
  using State = FryState<Word, W>;
  static constexpr const char* kKeyword = Keyword;
  static constexpr int64_t kStateBytes = sizeof(State);
  static constexpr int64_t kSeedBytes = sizeof(Word) * W;

  static Word draw(void* state) {
    auto* s = static_cast<State*>(state);
    if (s->position == 0) compute_block(s);
    const Word v = s->block_outputs[s->position];
    if (s->position + 1 == W) {
      s->position = 0;
      // Advance the counter by one; the carry out of the top word is lost.
      for (int i = 0; i < W && ++s->block_counter[i] == 0; ++i) {
      }
    } else {
      ++s->position;
    }
    return v;
  }
  // The step as the uniform conversions see it (each family uses the one of
  // its word width).
  static uint64_t next64(void* state) { return draw(state); }
  static uint32_t next32(void* state) { return draw(state); }

  static void start(void* state, Word seed) {
    auto* s = static_cast<State*>(state);
    s->key_words[0] = seed;
    for (int i = 1; i < W; ++i) s->key_words[i] = finalise<Word>(seed + static_cast<Word>(i));
    for (int i = 0; i < W; ++i) {
      s->block_counter[i] = i == 0 ? 1 : 0;
      s->block_outputs[i] = 0;
    }
    s->position = 0;
  }

  // Moves to output n counted from counter 0: block n / W, position n mod W.
  static void set_counter(void* state, uint64_t n) {
    auto* s = static_cast<State*>(state);
    s->block_counter[0] = static_cast<Word>(n / W);
    s->position = static_cast<Word>(n % W);
    if (s->position != 0) compute_block(s);
  }
  static void set_counter_u32(void* state, uint32_t n) { set_counter(state, n); }

  static void apply_key(void* state, Word key) {
    static_cast<State*>(state)->key_words[1] ^= finalise<Word>(key);
  }
  // Second key: the counter's high word (two-word families) or key word 2.
  static void apply_second_key(void* state, Word key) {
    auto* s = static_cast<State*>(state);
    if constexpr (W == 2)
      s->block_counter[1] = finalise<Word>(key);
    else
      s->key_words[2] ^= finalise<Word>(key);
  }
};

constexpr char kFry2x64[] = "FRY2X64";
constexpr char kFry2x32[] = "FRY2X32";
constexpr char kFry4x64[] = "FRY4X64";
using Fry2x64 = Fry<uint64_t, 2, kFry2x64>;
using Fry2x32 = Fry<uint32_t, 2, kFry2x32>;
using Fry4x64 = Fry<uint64_t, 4, kFry4x64>;

// Key slots of the 64-bit families.
template <class Family>
struct Key64Slots {
  static int32_t key_u32(void* state, uint32_t key) {
    if (key == 0) return 0;
    Family::apply_key(state, key);
    return 1;
  }
  static int32_t key_u64(void* state, uint64_t key) {
    if (key == 0) return 0;
    Family::apply_key(state, key);
    return 2;
  }
  static int32_t key_double(void* state, double key) {
    if (!key_double_given(key)) return 0;
    const uint64_t k = key64_from_double(key);
    if (k == 0) return 1;
    Family::apply_key(state, k);
    return 1;
  }
  static int32_t second_key_u32(void* state, uint32_t key) {
    if (key != 0) Family::apply_second_key(state, key);
    return 1;
  }
  static int32_t second_key_u64(void* state, uint64_t key) {
    if (key != 0) Family::apply_second_key(state, key);
    return 2;
  }
};

// Key slots of the 32-bit family; 64-bit arguments use their low 32 bits.
struct Key32Slots {
  static int32_t key_u32(void* state, uint32_t key) {
    if (key == 0) return 0;
    Fry2x32::apply_key(state, key);
    return 2;
  }
  static int32_t key_u64(void* state, uint64_t key) {
    if (key == 0) return 0;
    const auto low = static_cast<uint32_t>(key);
    if (low == 0) return 1;
    Fry2x32::apply_key(state, low);
    return 1;
  }
  static int32_t key_double(void* state, double key) {
    if (!key_double_given(key)) return 0;
    const uint32_t k = key32_from_double(key);
    if (k == 0) return 1;
    Fry2x32::apply_key(state, k);
    return 1;
  }
  static int32_t second_key_u32(void* state, uint32_t key) {
    if (key != 0) Fry2x32::apply_second_key(state, key);
    return 2;
  }
  static int32_t second_key_u64(void* state, uint64_t key) {
    const auto low = static_cast<uint32_t>(key);
    if (low != 0) Fry2x32::apply_second_key(state, low);
    return 1;
  }
};

template <class Keys>
void fill_fry_key_slots(GeneratorDescriptor* d) {
  d->key_from_u32 = &Keys::key_u32;
  d->key_from_u64 = &Keys::key_u64;
  d->key_from_double = &Keys::key_double;
  d->second_key_from_u32 = &Keys::second_key_u32;
  d->second_key_from_u64 = &Keys::second_key_u64;
}

template <class Family>
void install_fry64(GeneratorDescriptor* d, const char* description, int32_t state_bits) {
  begin_family_install(d, Family::kKeyword, description, 0x1557);
  d->state_bits = state_bits;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  d->max_key = UINT64_MAX;
  fill_state_slots<Family>(d);
  fill_seed64_slots<Family>(d);
  fill_fry_key_slots<Key64Slots<Family>>(d);
  d->set_counter = &Family::set_counter;
  d->next_u64 = &Family::next64;
  d->next_u32 = &Uniform64Conversions<Family>::next_u32;
  fill_uniform64_slots<Family>(d);
}

}  // namespace

void install_fry2x64(GeneratorDescriptor* d, uint64_t) {
  install_fry64<Fry2x64>(d, "64-bit Random123 2x64-bit Threefry", 128);
}

void install_fry4x64(GeneratorDescriptor* d, uint64_t) {
  install_fry64<Fry4x64>(d, "64-bit Random123 4x64-bit Threefry", 256);
}

void install_fry2x32(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Fry2x32::kKeyword, "32-bit Random123 2x32-bit Threefry", 0xaaf);
  d->state_bits = 64;
  d->output_bits = 32;
  d->max_seed = UINT32_MAX;
  d->max_key = UINT32_MAX;
  fill_state_slots<Fry2x32>(d);
  fill_seed32_slots<Fry2x32>(d);
  fill_fry_key_slots<Key32Slots>(d);
  d->set_counter_u32 = &Fry2x32::set_counter_u32;
  d->next_u32 = &Fry2x32::next32;
  d->next_u64 = &Uniform32Conversions<Fry2x32>::next_u64;
  fill_uniform32_slots<Fry2x32>(d);
}
