// XOR128: an xorshift128+ form (shifts 23, 17, 26). Unlike the published
// xorshift128+, which keeps the xor result as its second word and outputs
// that word plus the old second word, this generator stores the sum itself
// back as the second word, so only the first output of a seed agrees with
// the published sequence.
#include "rng/family_slots.h"
#include "rng/murmur_hash.h"
#include "rng/uniform_conversions.h"

namespace {

struct Xor128State {
  uint64_t w0;
  uint64_t w1;
};

struct Xor128 {
  static constexpr const char* kKeyword = "XOR128";
  static constexpr int64_t kStateBytes = sizeof(Xor128State);
  static constexpr int64_t kSeedBytes = 16;

  static uint64_t next64(void* state) {
    auto* s = static_cast<Xor128State*>(state);
    const uint64_t a = s->w0;
    const uint64_t b = s->w1;
    const uint64_t t = a ^ (a << 23);
    const uint64_t r = (t ^ b ^ (t >> 17) ^ (b >> 26)) + b;
    s->w0 = b;
    s->w1 = r;
    return r;
  }
  // The second word comes from the seed through the finaliser, so that
  // neighbouring seeds start from unrelated states.
  static void start(void* state, uint64_t seed) {
    auto* s = static_cast<Xor128State*>(state);
    s->w0 = seed;
    s->w1 = fmix64(seed + 1);
  }
  // Zero is a fixed point of the recurrence.
  static void restore_nonzero(void* state) {
    if (state_is_zero(state, kStateBytes)) static_cast<Xor128State*>(state)->w0 = 1;
  }
};

}  // namespace

void install_xor128(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Xor128::kKeyword, "64-bit XORSHIFT128+", 0x1017);
  d->state_bits = 128;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  fill_keyless_slots(d);
  fill_state_slots<Xor128>(d);
  fill_seed64_slots<Xor128>(d);
  d->next_u64 = &Xor128::next64;
  d->next_u32 = &Uniform64Conversions<Xor128>::next_u32;
  fill_uniform64_slots<Xor128>(d);
}
