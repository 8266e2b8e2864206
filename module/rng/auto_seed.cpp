#include "rng/auto_seed.h"

#include <cmath>
#include <cstring>

#include "host/module_globals.h"
#include "host/number_routines.h"
#include "rng/library_messages.h"
#include "rng/murmur_hash.h"
#include "rng/option_access.h"
#include "rng/rdrand_draw.h"
#include "rng/seed_conversions.h"

namespace {

constexpr char16_t kDebugSeedOption[] = u"kqbug.RNGSEED";
constexpr int64_t kDebugSeedOptionLength = 13;
// A clock that has not moved after this many further readings is used as it is.
constexpr int64_t kClockReadingLimit = 10000000;
constexpr uint32_t kRanuniModulus = 0x7fffffffu;
// Draws asked of RDRAND before giving up: the instruction fails only when
// its entropy source is briefly drained, and the manufacturer's guidance is
// that ten tries make a further failure a sign of a broken unit.
constexpr int kRdrandAttempts = 10;
// CPUID leaf 1, ECX: the processor has the RDRAND instruction.
constexpr uint32_t kCpuidRdrandBit = 1u << 30;

// The first value of up to kRdrandAttempts draws, or 0 when every one failed.
template <class Word, bool (*draw)(Word*)>
Word bounded_rdrand() {
  Word value = 0;
  for (int attempt = 0; attempt < kRdrandAttempts; ++attempt)
    if (draw(&value)) return value;
  return 0;
}

uint64_t debug_seed() { return double_to_u64(kqnrdget(kDebugSeedOption, kDebugSeedOptionLength, 0)); }

struct ClockTicks {
  double first;
  double last;
};

// Reads the host clock until it moves from its first reading.
ClockTicks read_moving_clock() {
  ClockTicks ticks{clock_seconds(), 0};
  ticks.last = ticks.first;
  for (int64_t i = 0; i < kClockReadingLimit && ticks.last == ticks.first; ++i) ticks.last = clock_seconds();
  return ticks;
}

uint64_t instance_word() {
  KernelServices* ks = module_globals().kernel_services;
  if (ks == nullptr || ks->current_instance == nullptr) return 0;
  KernelInstance* instance = ks->current_instance(ks);
  return instance != nullptr ? reinterpret_cast<uint64_t>(instance->words[7]) : 0;
}

}  // namespace

uint64_t rng_auto_seed64() {
  const uint64_t fixed = debug_seed();
  if (fixed != 0) return fixed;
  uint64_t r = rdrand_available() ? rdrand64() : 0;
  if (r == 0) {
    const ClockTicks ticks = read_moving_clock();
    uint64_t info[25] = {};
    system_info_block(info);
    r = double_to_u64(ticks.last * 1e9) + info[5] + 2 * instance_word() + 1;
    r = fmix64(r);
  }
  // Keep the seed exactly representable as a double.
  if (r > 2048) return r >> 11;
  // The finaliser maps only one input to 0; a seed of 0 would ask again.
  return r != 0 ? r : 1;
}

uint32_t rng_auto_seed32() {
  const uint32_t fixed =
      static_cast<uint32_t>(double_to_u64(kqnrdget(kDebugSeedOption, kDebugSeedOptionLength, 0)));
  if (fixed != 0) return fixed;
  uint32_t s = rdrand_available() ? rdrand32() : 0;
  if (s == 0) {
    const ClockTicks ticks = read_moving_clock();
    const double elapsed = ticks.last - ticks.first;
    // The reading in ticks, nudged up so that a whole count of ticks does not
    // fall just below its integer.
    const double v = elapsed != 0 ? ticks.last * 1.0000000000000009 / elapsed : ticks.last;
    s = static_cast<uint32_t>(double_to_u64(std::fmod(v, 4294967296.0)));
    if (s == 0) s = 1;
  }
  s &= kRanuniModulus;
  // Never the modulus of the RANUNI generator, and never 0, which would ask
  // for an automatic seed again when the published seed is given back.
  if (s == kRanuniModulus || s == 0) s = 1;
  return s;
}

double rng_validate_seed(double x, uint64_t largest) {
  if (is_library_missing(x) || x <= 0) return 0;
  if (x < 18446744073709551616.0 && x == std::floor(x) && x <= static_cast<double>(largest) &&
      double_to_u64(x) <= largest)
    return x;
  // Map into the range through the mantissa in [0.5, 1): the exponent field
  // is replaced, so that infinities have a mantissa too.
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits = (bits & 0x000fffffffffffffull) | (1022ull << 52);
  double m;
  std::memcpy(&m, &bits, sizeof m);
  const uint64_t c = largest < (1ull << 53) ? largest : (1ull << 53);
  const long double y =
      std::floor((static_cast<long double>(m) - 0.5L) * 2.0L * (static_cast<long double>(c) - 2.0L) + 1.0L);
  const double mapped = static_cast<double>(y);
  if (mapped < 1 || mapped > static_cast<double>(c))
    rng_message(kSeverityError, kMessageRngSeedMapFailed, x, c, mapped);
  return mapped;
}

int32_t rdrand_available() {
  // The processor record: its first word is 0 when information is available;
  // the word at byte 116 holds CPUID leaf 1 ECX, whose bit 30 is RDRAND.
  uint64_t reading[45] = {};
  clock_reading(reading);
  const auto* record = reinterpret_cast<const unsigned char*>(reading[43]);
  if (record == nullptr) return 0;
  uint32_t status;
  uint32_t features;
  std::memcpy(&status, record, sizeof status);
  std::memcpy(&features, record + 116, sizeof features);
  return kRdrandInstructionBuilt && status == 0 && (features & kCpuidRdrandBit) != 0 ? 1 : 0;
}

uint32_t rdrand32() { return bounded_rdrand<uint32_t, &rdrand_draw32>(); }

uint64_t rdrand64() { return bounded_rdrand<uint64_t, &rdrand_draw64>(); }
