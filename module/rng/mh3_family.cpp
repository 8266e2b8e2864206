// MH3: the 64-bit MurmurHash3 finaliser iterated on its state; the raw
// output is the new state. It takes no key.
#include "rng/family_slots.h"
#include "rng/murmur_hash.h"
#include "rng/uniform_conversions.h"

namespace {

struct Mh3State {
  uint64_t x;
};

struct Mh3 {
  static constexpr const char* kKeyword = "MH3";
  static constexpr int64_t kStateBytes = sizeof(Mh3State);
  static constexpr int64_t kSeedBytes = 8;

  static uint64_t next64(void* state) {
    auto* s = static_cast<Mh3State*>(state);
    s->x = fmix64(s->x);
    return s->x;
  }
  static void start(void* state, uint64_t seed) { static_cast<Mh3State*>(state)->x = seed; }
  // Zero is a fixed point of the finaliser.
  static void restore_nonzero(void* state) {
    if (state_is_zero(state, kStateBytes)) static_cast<Mh3State*>(state)->x = 1;
  }
};

}  // namespace

void install_mh3(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Mh3::kKeyword, "64-bit Murmur Hash 3", 0x1017);
  d->state_bits = 64;
  d->output_bits = 64;
  d->max_seed = UINT64_MAX;
  fill_keyless_slots(d);
  fill_state_slots<Mh3>(d);
  fill_seed64_slots<Mh3>(d);
  d->next_u64 = &Mh3::next64;
  d->next_u32 = &Uniform64Conversions<Mh3>::next_u32;
  fill_uniform64_slots<Mh3>(d);
}
