// RANUNI: the Lehmer generator x = 397204094 x mod (2^31 - 1). The stream
// draws x / (2^31 - 1), which lies in (0, 1); the 32-bit variant slots scale
// the 31-bit x by 2^-32. It takes no key and no byte seed.
#include "rng/family_slots.h"
#include "rng/uniform_conversions.h"

namespace {

constexpr uint64_t kMultiplier = 397204094;
constexpr uint32_t kModulus = 0x7fffffffu;

struct RanuniState {
  uint32_t x;
};

struct Ranuni {
  static constexpr const char* kKeyword = "RANUNI";
  static constexpr int64_t kStateBytes = sizeof(RanuniState);
  static constexpr int64_t kSeedBytes = 0;

  // One step, reduced modulo 2^31 - 1 by folding the product's high bits onto
  // its low 31 bits; a starting x up to 2^32 - 1 is reduced by the first step.
  static uint32_t next32(void* state) {
    auto* s = static_cast<RanuniState*>(state);
    const uint64_t p = s->x * kMultiplier;
    uint64_t r = (p & kModulus) + (p >> 31);
    if (r >= kModulus) r -= kModulus;
    s->x = static_cast<uint32_t>(r);
    return s->x;
  }
  static double uniform_stream(void* state) { return next32(state) / 2147483647.0; }
  // A multiple of 2^31 - 1 would leave x at 0 for ever: such seeds start
  // from 1 instead.
  static void start(void* state, uint32_t seed) {
    static_cast<RanuniState*>(state)->x = seed % kModulus != 0 ? seed : 1;
  }
  static void dump_64(void*, int64_t) { dump_omission_line(); }
};

}  // namespace

void install_ranuni(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Ranuni::kKeyword, "", 0x80a);
  d->output_bits = 31;
  d->max_seed = UINT32_MAX;
  fill_keyless_slots(d);
  fill_state_slots<Ranuni>(d);
  d->dump_64 = &Ranuni::dump_64;
  d->seed_from_bytes = &no_seed_from_bytes;
  fill_seed32_slots<Ranuni>(d);
  d->next_u32 = &Ranuni::next32;
  d->next_u64 = &Uniform32Conversions<Ranuni>::next_u64;
  fill_uniform32_slots<Ranuni>(d);
  d->uniform_stream = &Ranuni::uniform_stream;
}
