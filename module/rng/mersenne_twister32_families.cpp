// MT1998, MT32 and MTHYBRID: MT19937 with one state layout, regeneration
// and tempering, differing only in how a 32-bit seed fills the vector:
//   MT1998   the 1998 initialisation, words[i] = 69069 words[i-1];
//   MT32     the 2002 initialisation, words[i] = 1812433253 (words[i-1] ^
//            (words[i-1] >> 30)) + i;
//   MTHYBRID the 2002 initialisation for seeds that are multiples of 8192
//            (low 13 bits zero), the 1998 one for all others.
// Unlike the published MT19937, these families never deliver a tempered 0:
// the draw moves on to the next word, so every output lies in 1 .. 2^32 - 1,
// and the stream's uniform u x 0x1.fffffffffffffp-33 is never 0 and never 1.
#include <algorithm>

#include "rng/family_slots.h"
#include "rng/mersenne_twister.h"
#include "rng/murmur_hash.h"
#include "rng/uniform_conversions.h"
#include "vector_clones.h"

namespace {

constexpr int kWords = 624;
constexpr uint32_t kKeyTag = 15;
constexpr uint32_t kSecondKeyTag = 255;
constexpr double kStreamScale = 0x1.fffffffffffffp-33;

void initialise_1998(MtState* s, uint32_t seed) {
  s->words[0] = seed;
  for (int i = 1; i < kWords; ++i) s->words[i] = 69069u * s->words[i - 1];
  s->position = kWords;
}

void initialise_2002(MtState* s, uint32_t seed) {
  s->words[0] = seed;
  for (int i = 1; i < kWords; ++i)
    s->words[i] = 1812433253u * (s->words[i - 1] ^ (s->words[i - 1] >> 30)) + static_cast<uint32_t>(i);
  s->position = kWords;
}

struct MtCommon {
  static constexpr int64_t kStateBytes = sizeof(MtState);
  static constexpr int64_t kSeedBytes = 2496;

  // One tempered word, skipping zeros.
  static uint32_t next32(void* state) {
    auto* s = static_cast<MtState*>(state);
    for (;;) {
      if (s->position >= kWords) regenerate_mt32(s);
      const uint32_t y = temper_mt32(s->words[s->position++]);
      if (y != 0) return y;
    }
  }

  // A vector whose words 1 .. 623 and the top bit of word 0 are zero stays
  // zero under regeneration; byte seeding that leaves one sets the top bit.
  static void restore_nonzero(void* state) {
    auto* s = static_cast<MtState*>(state);
    if ((s->words[0] & 0x80000000u) == 0 && state_is_zero(&s->words[1], 4 * (kWords - 1)))
      s->words[0] |= 0x80000000u;
  }

  static void mix_key(void* state, uint32_t key, uint32_t tag) {
    auto* s = static_cast<MtState*>(state);
    for (uint32_t i = 0; i < kWords; ++i) {
      const uint32_t block[3] = {i, tag, key};
      s->words[i] = murmur3_32(block, sizeof block, s->words[i]);
    }
  }
  static int32_t key_u32(void* state, uint32_t key) {
    if (key == 0) return 0;
    mix_key(state, key, kKeyTag);
    return 2;
  }
  static int32_t key_u64(void* state, uint64_t key) {
    if (key == 0) return 0;
    const auto low = static_cast<uint32_t>(key);
    if (low == 0) return 1;
    mix_key(state, low, kKeyTag);
    return 1;
  }
  static int32_t key_double(void* state, double key) {
    if (!key_double_given(key)) return 0;
    const uint32_t k = key32_from_double(key);
    if (k == 0) return 1;
    mix_key(state, k, kKeyTag);
    return 1;
  }
  static int32_t second_key_u32(void* state, uint32_t key) {
    if (key != 0) mix_key(state, key, kSecondKeyTag);
    return 2;
  }
  static int32_t second_key_u64(void* state, uint64_t key) {
    const auto low = static_cast<uint32_t>(key);
    if (low != 0) mix_key(state, low, kSecondKeyTag);
    return 1;
  }
};

// The 1998 initialisation of 0 would fill the vector with zeros: MT1998
// starts a zero seed with the 2002 initialisation, as the hybrid rule does.
struct Mt1998 : MtCommon {
  static constexpr const char* kKeyword = "MT1998";
  static void start(void* state, uint32_t seed) {
    auto* s = static_cast<MtState*>(state);
    if (seed != 0)
      initialise_1998(s, seed);
    else
      initialise_2002(s, seed);
  }
};

struct Mt32 : MtCommon {
  static constexpr const char* kKeyword = "MT32";
  static void start(void* state, uint32_t seed) { initialise_2002(static_cast<MtState*>(state), seed); }
};

struct MtHybrid : MtCommon {
  static constexpr const char* kKeyword = "MTHYBRID";
  static void start(void* state, uint32_t seed) {
    auto* s = static_cast<MtState*>(state);
    if ((seed & 0x1fffu) == 0)
      initialise_2002(s, seed);
    else
      initialise_1998(s, seed);
  }
};

template <class Family>
void install_mt32_family(GeneratorDescriptor* d, const char* description) {
  begin_family_install(d, Family::kKeyword, description, 0x28af);
  d->state_bits = 19968;
  d->output_bits = 32;
  d->max_seed = UINT32_MAX;
  d->max_key = UINT32_MAX;
  fill_state_slots<Family>(d);
  fill_seed32_slots<Family>(d);
  d->key_from_u32 = &MtCommon::key_u32;
  d->key_from_u64 = &MtCommon::key_u64;
  d->key_from_double = &MtCommon::key_double;
  d->second_key_from_u32 = &MtCommon::second_key_u32;
  d->second_key_from_u64 = &MtCommon::second_key_u64;
  d->next_u32 = &MtCommon::next32;
  d->next_u64 = &Uniform32Conversions<MtCommon>::next_u64;
  fill_uniform32_slots<MtCommon>(d);
  d->uniform_stream = &mt32_stream_uniform;
}

}  // namespace

double mt32_stream_uniform(void* state) { return MtCommon::next32(state) * kStreamScale; }

// The regeneration and the tempering of a stretch are loops over words
// without a chain between them, which the wider build runs as vector
// operations: integer arithmetic, one conversion and one multiplication per
// word, the same bits in either build.
TOLMA_WIDE_VECTOR_CLONES
void fill_mt32_stream_uniforms(MtState* s, double* out, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    if (s->position >= kWords) regenerate_mt32(s);
    const auto take = static_cast<int32_t>(std::min<uint64_t>(kWords - s->position, count - done));
    const uint32_t* words = s->words + s->position;
    uint32_t zero = 0;
    for (int32_t i = 0; i < take; ++i) {
      const uint32_t y = temper_mt32(words[i]);
      zero |= static_cast<uint32_t>(y == 0);
      out[done + i] = y * kStreamScale;
    }
    if (zero != 0) {
      // A tempered 0 (one word in 2^32) is skipped: the stretch again,
      // one draw at a time.
      for (int32_t i = 0; i < take; ++i) out[done + i] = mt32_stream_uniform(s);
    } else {
      s->position += take;
    }
    done += take;
  }
}

void install_mt1998(GeneratorDescriptor* d, uint64_t) {
  install_mt32_family<Mt1998>(d, "1998 32-bit Mersenne Twister");
}

void install_mt32(GeneratorDescriptor* d, uint64_t) {
  install_mt32_family<Mt32>(d, "2002 32-bit Mersenne Twister");
}

void install_mthybrid(GeneratorDescriptor* d, uint64_t) {
  install_mt32_family<MtHybrid>(d, "Hybrid 1998/2002 32-bit Mersenne Twister");
}
