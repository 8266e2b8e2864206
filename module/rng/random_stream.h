// A random-number stream: one generator family (its descriptor and state)
// with a seed, an optional key, an output buffer and the caches of the
// normal and gamma variates. Every sampling and resampling pass creates its
// own stream, draws from it and frees it at its end.
//
// A caller may set `count` and `buffer` between draws and touches no other
// field, except that a caller who changes `requested_method`, `seed`,
// `seed_value`, `key`, `key_value` or `second_key` calls seed_stream again.
#pragma once

#include <cstdint>

#include "host_status.h"
#include "kernel_services.h"
#include "rng/generator_descriptor.h"

// The largest family state: the 64-bit Mersenne Twister's.
inline constexpr int32_t kLargestGeneratorState = 2504;

// Bits of RandomStream::flags.
enum RandomStreamFlag : uint64_t {
  kStreamMethodIsUtf16 = 0x1,  // requested_method is UTF-16 rather than 8-bit
  kStreamSeedReported = 0x2,   // the seed has been reported
  kStreamReportSeed = 0x4,     // report the seed at the next seeding
};

// Constants of gamma_variate for the shape last asked for.
struct GammaCache {
  double gamma_shape;              // -pi after every seeding: no caller passes it
  double gamma_c1;                 // 1 / sqrt(2a - 1)            (a > 1)
  double gamma_c2;                 // a - ln 4                    (a > 1)
  double gamma_c3;                 // 1 / c1 + a                  (a > 1)
  double gamma_fraction;           // f = a - floor(a)
  double gamma_fraction_less_one;  // f - 1                       (a <= 1)
  double gamma_fraction_inverse;   // 1 / f                       (a <= 1, f > 0)
  double gamma_split;              // 0.5 / (e^-1/2 f + 0.5)       (a <= 1)
  int32_t gamma_whole;             // floor(a)
};

struct RandomStream {
  char16_t method_name[kGeneratorNameSize];  // the family keyword, for messages
  uint64_t seed;                             // the seed given; after seeding, the seed used
  uint64_t key;                              // stream number of keyed families
  uint64_t second_key;                       // sub-stream number
  uint64_t flags;                            // RandomStreamFlag bits
  uint64_t count;                            // values one variate call writes into `buffer`
  double* buffer;                            // null: each call returns one value
  HostStatus status;                         // outcome of the last seeding
  void* state;                               // the state area below; never moves
  UniformFn draw;                            // the stream's uniform on (0, 1)
  GeneratorDescriptor* descriptor;           // the embedded descriptor
  HostLogger* logger;
  GammaCache gamma;
  uint8_t normal_cached;  // normal_second is waiting
  double normal_second;
  uint32_t end_value;            // 32-bit fingerprint of the seed, published as SYSRANEND
  const void* requested_method;  // keyword for the next seeding, or null
  double seed_value;             // seed given as a number; a missing value counts as 0
  double key_value;              // key given as a number; a missing value counts as 0
  GeneratorDescriptor embedded_descriptor;
  alignas(16) unsigned char state_area[kLargestGeneratorState];
};

// Allocates a stream from the step pool, seeds it (0 asks for an automatic
// seed) and publishes the seed used in the macro variable SYSRANDOM and its
// fingerprint in SYSRANEND. Returns null when the pool has no memory.
RandomStream* create_random_stream(uint64_t seed);
// Returns the stream to the step pool; null is ignored.
void free_random_stream(RandomStream* stream);
// (Re)selects the family when needed, settles seed and key, reports them,
// seeds the state and derives the fingerprint. Returns the stream's status
// (0, or the first selection, seed or key problem), kStatusRngNullStream for
// a null stream.
HostStatus seed_stream(RandomStream* stream);
// Hands seed and keys to the family again and clears the caches, so that the
// following draws repeat the stream from its start.
HostStatus reseed_stream(RandomStream* stream);

// Draws: with a null `buffer` each returns one value; otherwise each writes
// `count` values into `buffer` and returns 0.
double uniform_fill(RandomStream* stream);
double normal_variates(RandomStream* stream);
// One gamma(a, 1) variate; a shape that is negative, infinite or not a number
// gives the missing value.
double gamma_variate(double shape, RandomStream* stream);

// Does nothing; every variate routine calls it first, and callers take it as
// a do-nothing callback.
void empty_hook(RandomStream* stream, int32_t one);
// Returns 0; a default descriptor slot and a test that is always false.
int32_t no_op_success();
