// RDRAND: the processor's hardware generator. Every raw output is a fresh
// RDRAND value (0 when the host reports no RDRAND instruction); the family
// has no state, takes no seed and no key, and fills every uniform slot.
#include "rng/family_slots.h"
#include "rng/uniform_conversions.h"

namespace {

struct Rdrand {
  static constexpr const char* kKeyword = "RDRAND";

  static uint32_t next32(void*) { return rdrand_available() ? rdrand32() : 0; }
  static uint64_t next64(void*) { return rdrand_available() ? rdrand64() : 0; }
  static int64_t size_report() { return report_state_size(kKeyword, 0); }
  static void dump(void*, int64_t) {}
  static int32_t seed_double(void*, double) { return 0; }
};

}  // namespace

void install_rdrand(GeneratorDescriptor* d, uint64_t) {
  begin_family_install(d, Rdrand::kKeyword, "Intel RDRAND", 0x3801);
  fill_keyless_slots(d);
  d->size_report = &Rdrand::size_report;
  d->dump_32 = &Rdrand::dump;
  d->dump_64 = &Rdrand::dump;
  d->seed_from_bytes = &no_op_success;
  d->seed_from_u32 = &no_op_success;
  d->seed_from_u64 = &no_op_success;
  d->seed_from_double = &Rdrand::seed_double;
  d->next_u32 = &Rdrand::next32;
  d->next_u64 = &Rdrand::next64;
  fill_uniform32_slots<Rdrand>(d);
  fill_uniform64_slots<Rdrand>(d);
}
