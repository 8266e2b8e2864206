// XOR64: the xorshift64* generator (shifts 12, 25, 27; multiplier
// 0x2545f4914f6cdd1d). The state keeps x; the raw output is x times the
// multiplier.
#include "rng/family_slots.h"
#include "rng/uniform_conversions.h"

namespace {

struct Xor64State {
  uint64_t x;
};

struct Xor64 {
  static constexpr const char* kKeyword = "XOR64";
  static constexpr int64_t kStateBytes = sizeof(Xor64State);
  static constexpr int64_t kSeedBytes = 8;

  static uint64_t next64(void* state) {
    auto* s = static_cast<Xor64State*>(state);
    uint64_t x = s->x;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    s->x = x;
    return x * 0x2545f4914f6cdd1dull;
  }
  static void start(void* state, uint64_t seed) { static_cast<Xor64State*>(state)->x = seed; }
  // Zero is a fixed point of the recurrence.
  static void restore_nonzero(void* state) {
    if (state_is_zero(state, kStateBytes)) static_cast<Xor64State*>(state)->x = 1;
  }
};

}  // namespace

void install_xor64(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Xor64::kKeyword, "64-bit XORSHIFT64*", 0x1017);
  d->state_bits = 64;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  fill_keyless_slots(d);
  fill_state_slots<Xor64>(d);
  fill_seed64_slots<Xor64>(d);
  d->next_u64 = &Xor64::next64;
  d->next_u32 = &Uniform64Conversions<Xor64>::next_u32;
  fill_uniform64_slots<Xor64>(d);
}
