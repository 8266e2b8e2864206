// The identity and the 36 operation slots of one generator family. A stream
// embeds one descriptor; an install routine fills it, and the stream code
// reaches the family only through the slots and the capability bits.
//
// Every slot operation but `size_report` takes the family's state first (a
// pointer into the stream's state area). Seeding and keying operations return
// a small result code that no caller reads.
#pragma once

#include <cstdint>

#include "host_status.h"

using SizeReportFn = int64_t (*)();
using DumpFn = void (*)(void* state, int64_t count);
using SeedBytesFn = int32_t (*)(void* state, const void* bytes, int64_t count, int32_t mode);
using SeedU32Fn = int32_t (*)(void* state, uint32_t value);
using SeedU64Fn = int32_t (*)(void* state, uint64_t value);
using SeedDoubleFn = int32_t (*)(void* state, double value);
using SetCounterU32Fn = void (*)(void* state, uint32_t output_number);
using SetCounterFn = void (*)(void* state, uint64_t output_number);
using NextU32Fn = uint32_t (*)(void* state);
using NextU64Fn = uint64_t (*)(void* state);
using UniformFn = double (*)(void* state);

// Capability bits. Only the seed, key and second-key bits and the report bit
// are tested (by the stream code).
enum GeneratorCapability : uint32_t {
  kCapabilityReportDescription = 0x1,  // the seed report names the family by its description
  kCapabilitySeed32 = 0x8,
  kCapabilitySeed64 = 0x10,
  kCapabilityKey32 = 0x20,
  kCapabilityKey64 = 0x40,
  kCapabilitySecondKey32 = 0x80,  // without these, key and second key share one key word
  kCapabilitySecondKey64 = 0x100,
  kCapabilityTakesSeed = kCapabilitySeed32 | kCapabilitySeed64,
  kCapabilityTakesKey = kCapabilityKey32 | kCapabilityKey64,
  kCapabilityTakesSecondKey = kCapabilitySecondKey32 | kCapabilitySecondKey64,
};

inline constexpr int32_t kGeneratorNameSize = 16;
inline constexpr int32_t kGeneratorDescriptionSize = 64;

struct GeneratorDescriptor {
  int32_t name_size;                            // 16
  int32_t description_size;                     // 64
  char name[kGeneratorNameSize];                // family keyword, NUL-terminated
  char description[kGeneratorDescriptionSize];  // empty for RANUNI
  char16_t wide_name[kGeneratorNameSize];       // the keyword in UTF-16; selection's work buffer
  uint64_t seed_bytes;                          // state bytes that seed_from_bytes fills
  int32_t state_bits;                           // informational
  int32_t output_bits;                          // 64, 32, 31, or 0 for the hardware family
  uint32_t capabilities;
  uint64_t max_seed;
  uint64_t max_key;  // 0 for keyless families

  // The 36 operation slots, in slot order.
  SizeReportFn size_report;          // 1
  DumpFn dump_32;                    // 2
  DumpFn dump_64;                    // 3
  SeedBytesFn seed_from_bytes;       // 4
  SeedU32Fn seed_from_u32;           // 5: 0 asks for an automatic seed
  SeedU64Fn seed_from_u64;           // 6: 0 asks for an automatic seed
  SeedDoubleFn seed_from_double;     // 7: missing or <= 0 asks for an automatic seed
  SeedU32Fn key_from_u32;            // 8
  SeedU64Fn key_from_u64;            // 9
  SeedDoubleFn key_from_double;      // 10
  SeedU32Fn second_key_from_u32;     // 11
  SeedU64Fn second_key_from_u64;     // 12
  SetCounterU32Fn set_counter_u32;   // 13: 32-bit counter-based family only
  SetCounterFn set_counter;          // 14: 64-bit counter-based families only
  NextU32Fn next_u32;                // 15
  NextU64Fn next_u64;                // 16
  UniformFn uniform_open;            // 17: the family's uniform on (0, 1)
  UniformFn uniform_stream;          // 18: when filled, the stream draws with it
  UniformFn uniform_scaled;          // 19: raw output times 2^-w
  void* reserved;                    // 20: never filled
  UniformFn uniform32_open;          // 21
  UniformFn uniform32_mid;           // 22
  UniformFn uniform32_open_closed;   // 23
  UniformFn uniform32_closed_open;   // 24
  UniformFn uniform32_closed;        // 25
  UniformFn uniform53_open;          // 26
  UniformFn uniform53_odd;           // 27
  UniformFn uniform53_open_closed;   // 28
  UniformFn uniform53_closed_open;   // 29
  UniformFn uniform53_closed;        // 30
  UniformFn uniform64_open;          // 31
  UniformFn uniform64_odd;           // 32
  UniformFn uniform64_open_closed;   // 33
  UniformFn uniform64_closed_open;   // 34
  UniformFn uniform64_closed;        // 35
  UniformFn uniform_full_precision;  // 36
};
static_assert(sizeof(GeneratorDescriptor) == 160 + 36 * 8);

// Selects a family by keyword (8-bit, or UTF-16 when bit 1 of `flags` is
// set; `length` -1 reads up to the terminator; a null or empty name reads
// "OSENV.QAX_RNG_METHOD") and installs it. Returns 0, kStatusRngUnknownMethod
// or kStatusRngNoHardware; every path but a null descriptor installs a family.
HostStatus rng_select_method(const void* name, int64_t length, GeneratorDescriptor* descriptor,
                             uint64_t flags);
inline constexpr uint64_t kSelectNameIsUtf16 = 1;

// Converts `count` bytes of 8-bit text to UTF-16 through the host's
// transcoder; returns the number of units written.
int64_t rng_name_to_utf16(const char* text, char16_t* output, int64_t count);

// Install routines, one per family (the flags are not read).
void install_xor64(GeneratorDescriptor* descriptor, uint64_t flags);
void install_xor128(GeneratorDescriptor* descriptor, uint64_t flags);
void install_xor1024(GeneratorDescriptor* descriptor, uint64_t flags);
void install_xor4096(GeneratorDescriptor* descriptor, uint64_t flags);
void install_xorgens(GeneratorDescriptor* descriptor, uint64_t flags);
void install_rdrand(GeneratorDescriptor* descriptor, uint64_t flags);
void install_subkey32(GeneratorDescriptor* descriptor, uint64_t flags);
void install_subkey64(GeneratorDescriptor* descriptor, uint64_t flags);
void install_ranuni(GeneratorDescriptor* descriptor, uint64_t flags);
void install_pcg64i(GeneratorDescriptor* descriptor, uint64_t flags);
void install_pcg32i(GeneratorDescriptor* descriptor, uint64_t flags);
void install_mh3(GeneratorDescriptor* descriptor, uint64_t flags);
void install_fry2x64(GeneratorDescriptor* descriptor, uint64_t flags);
void install_fry2x32(GeneratorDescriptor* descriptor, uint64_t flags);
void install_fry4x64(GeneratorDescriptor* descriptor, uint64_t flags);
void install_mt64(GeneratorDescriptor* descriptor, uint64_t flags);
void install_mt1998(GeneratorDescriptor* descriptor, uint64_t flags);
void install_mt32(GeneratorDescriptor* descriptor, uint64_t flags);
void install_mthybrid(GeneratorDescriptor* descriptor, uint64_t flags);
