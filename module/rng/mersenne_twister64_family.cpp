// MT64: MT19937-64 with its published initialisation, words[i] =
// 0x5851f42d4c957f2d (words[i-1] ^ (words[i-1] >> 62)) + i. Keys are mixed
// into every word with the 128-bit MurmurHash3.
#include "rng/family_slots.h"
#include "rng/mersenne_twister.h"
#include "rng/murmur_hash.h"
#include "rng/uniform_conversions.h"

namespace {

constexpr int kWords = 312;
// The tag is hashed along with the key, so the same value given as a first key and as a second key
// changes the words differently.
constexpr uint64_t kKeyTag = 15;
constexpr uint64_t kSecondKeyTag = 255;
constexpr uint64_t kUpperMask = 0xffffffff80000000ull;

struct Mt64 {
  static constexpr const char* kKeyword = "MT64";
  static constexpr int64_t kStateBytes = sizeof(Mt64State);
  // 312 words of 8 bytes each: the whole word vector, without the position.
  static constexpr int64_t kSeedBytes = 2496;

  static uint64_t next64(void* state) {
    auto* s = static_cast<Mt64State*>(state);
    // A position of kWords means that all words have been handed out. The refill has to come
    // before the read, because index 312 is past the last word.
    if (s->position >= kWords) regenerate_mt64(s);
    return temper_mt64(s->words[s->position++]);
  }

  static void start(void* state, uint64_t seed) {
    auto* s = static_cast<Mt64State*>(state);
    s->words[0] = seed;
    for (int i = 1; i < kWords; ++i)
      s->words[i] =
          0x5851f42d4c957f2dull * (s->words[i - 1] ^ (s->words[i - 1] >> 62)) + static_cast<uint64_t>(i);
    // Marks the vector as used up, so the first draw regenerates it instead of returning tempered
    // seed words.
    s->position = kWords;
  }

  // A vector whose words 1 .. 311 and the top 33 bits of word 0 are zero
  // stays zero under regeneration; byte seeding that leaves one sets the top bit.
  static void restore_nonzero(void* state) {
    auto* s = static_cast<Mt64State*>(state);
    if ((s->words[0] & kUpperMask) == 0 && state_is_zero(&s->words[1], 8 * (kWords - 1)))
      s->words[0] |= 1ull << 63;
  }

  // The old value of each word seeds the hash that replaces it, so keys mixed one after the other
  // build on each other and their order matters. The index in the block makes equal words diverge.
  // The words must already be seeded; the position is left as it is.
  static void mix_key(void* state, uint64_t key, uint64_t tag) {
    auto* s = static_cast<Mt64State*>(state);
    for (uint64_t i = 0; i < kWords; ++i) {
      const uint64_t block[3] = {i, tag, key};
      s->words[i] = murmur3_128(block, 3, s->words[i]);
    }
  }
  static int32_t key_u32(void* state, uint32_t key) {
    if (key == 0) return 0;
    mix_key(state, key, kKeyTag);
    return 1;
  }
  static int32_t key_u64(void* state, uint64_t key) {
    if (key == 0) return 0;
    mix_key(state, key, kKeyTag);
    return 2;
  }
  static int32_t key_double(void* state, double key) {
    if (!key_double_given(key)) return 0;
    const uint64_t k = key64_from_double(key);
    // A given key that converts to 0 mixes nothing but still returns 1, whereas key_u32 returns 0
    // for a key of 0.
    if (k == 0) return 1;
    mix_key(state, k, kKeyTag);
    return 1;
  }
  // A second key of 0 leaves the words alone, yet the result is the same as for any other value.
  static int32_t second_key_u32(void* state, uint32_t key) {
    if (key != 0) mix_key(state, key, kSecondKeyTag);
    return 1;
  }
  static int32_t second_key_u64(void* state, uint64_t key) {
    if (key != 0) mix_key(state, key, kSecondKeyTag);
    return 2;
  }
};

}  // namespace

void install_mt64(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Mt64::kKeyword, "64-bit Mersenne Twister", 0x1157);
  // 312 words of 64 bits.
  d->state_bits = 19968;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  d->max_key = UINT64_MAX;
  fill_state_slots<Mt64>(d);
  fill_seed64_slots<Mt64>(d);
  d->key_from_u32 = &Mt64::key_u32;
  d->key_from_u64 = &Mt64::key_u64;
  d->key_from_double = &Mt64::key_double;
  d->second_key_from_u32 = &Mt64::second_key_u32;
  d->second_key_from_u64 = &Mt64::second_key_u64;
  d->next_u64 = &Mt64::next64;
  d->next_u32 = &Uniform64Conversions<Mt64>::next_u32;
  fill_uniform64_slots<Mt64>(d);
}
