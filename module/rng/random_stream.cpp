/*
 * Creates, seeds and frees random streams, and publishes each new stream's seed and fingerprint as
 * macro variables. Seeding runs in a fixed order: the family is selected first, because its
 * descriptor supplies the capabilities and limits against which seed and key are then settled; the
 * settled values are reported, and only then handed to the family's state. A problem with seed or
 * key does not stop the seeding; it is kept in the stream's status for the caller to look at.
 */
#include "rng/random_stream.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "host/host_entries.h"
#include "host/status_check.h"
#include "host/module_globals.h"
#include "host/pools.h"
#include "rng/auto_seed.h"
#include "rng/library_logger.h"
#include "rng/library_messages.h"
#include "rng/murmur_hash.h"
#include "rng/seed_conversions.h"

namespace {

constexpr int32_t kStreamAllocationFlags = 0x2006;  // zero-filled, may fail
constexpr int32_t kPublishedSeedWidth = 20;
// Keys that share one key word with the second key: the key sits above the
// second key's 21 (32-bit) or 43 (64-bit) bits.
constexpr uint64_t kLargestPackedKey32 = 1023;
// Both limits keep the packed word's top bit clear: 10 key bits above 21 make 31, and 20 above 43
// make 63.
constexpr uint64_t kLargestPackedKey64 = 1048575;
constexpr double kTwoTo64 = 18446744073709551616.0;

bool takes(const GeneratorDescriptor* d, uint32_t capability) { return (d->capabilities & capability) != 0; }

double given_number(double x) { return is_library_missing(x) ? 0 : x; }

// Later problems leave an earlier one in place, so seed_stream has to clear the status before it
// starts.
void keep_first_problem(RandomStream* stream, HostStatus status) {
  if (stream->status == 0) stream->status = status;
}

// The fingerprint published as SYSRANEND: the MurmurHash3 finaliser of the
// seed, 64-bit for families with wide outputs, else of its low 32 bits.
uint32_t seed_fingerprint(uint64_t seed, int32_t output_bits) {
  if (output_bits > 32) return static_cast<uint32_t>(fmix64(seed));
  return fmix32(static_cast<uint32_t>(seed));
}

// Sets one macro variable to a number right-aligned in 20 characters.
void publish_number(const char* name, int64_t value) {
  // The buffer holds 20 characters and the terminator, enough for any int64_t: 19 digits and a
  // sign. Both names published here have 9 characters, the length passed on. A seed from 2^63 on
  // appears as a negative number.
  HostVector* vector = module_globals().host_vector;
  void* program_context =
      vector->procedure_context != nullptr ? vector->procedure_context->program_context : nullptr;
  char text[kPublishedSeedWidth + 4];
  std::memset(text, ' ', sizeof text);
  host_format_text(text, kPublishedSeedWidth + 1, "%20lld", static_cast<long long>(value));
  void* symbols = host_parser_request_277(program_context, 0);
  check_host_call(host_set_macro_variable(symbols, name, 9, text, kPublishedSeedWidth));
}

void select_family(RandomStream* stream) {
  GeneratorDescriptor* d = stream->descriptor;
  // The request is read before the field is overwritten with the descriptor's name, which
  // seed_stream compares it with to decide whether to select again. Only an explicit request turns
  // on the seed report, and it does so even if an earlier seed was already reported.
  const void* requested = stream->requested_method;
  stream->requested_method = d->name;
  if (requested != nullptr) {
    stream->flags |= kStreamReportSeed;
    stream->flags &= ~static_cast<uint64_t>(kStreamSeedReported);
  }
  stream->status = rng_select_method(requested, -1, d, stream->flags);
  stream->draw = d->uniform_open;
  d->size_report();
  std::memcpy(stream->method_name, d->wide_name, sizeof stream->method_name);
}

// A nonzero seed_value takes precedence over the integer seed. A family that takes no seed leaves
// both as they are and only warns when one was given.
void settle_seed(RandomStream* stream) {
  const GeneratorDescriptor* d = stream->descriptor;
  const double v = given_number(stream->seed_value);
  if (!takes(d, kCapabilityTakesSeed)) {
    if (v != 0 || stream->seed != 0) {
      keep_first_problem(stream, kStatusRngSeedIgnored);
      rng_message(kSeverityWarning, kMessageRngSeedIgnored, v != 0 ? v : static_cast<double>(stream->seed),
                  stream->method_name);
    }
    return;
  }
  if (v != 0) stream->seed = double_to_u64(rng_validate_seed(v, d->max_seed));
  // A 32-bit family seeds from the low 32 bits; when they are 0 the family
  // would draw an automatic seed of its own, so the stream draws (and
  // publishes) it here instead.
  if (d->output_bits <= 32 && static_cast<uint32_t>(stream->seed) == 0) stream->seed = 0;
  if (stream->seed == 0) {
    // The 32-bit automatic seed is sign-extended: 0x80000001 is kept as 0xffffffff80000001 and
    // published as -2147483647. The family and the fingerprint use the low 32 bits, which are
    // unchanged.
    stream->seed = d->output_bits > 32
                       ? rng_auto_seed64()
                       : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rng_auto_seed32())));
  } else if (v != 0 && v != static_cast<double>(stream->seed)) {
    rng_message(kSeverityWarning, kMessageRngSeedChanged, v, d->max_seed, stream->method_name, stream->seed,
                stream->seed);
  }
}

void settle_key(RandomStream* stream) {
  const GeneratorDescriptor* d = stream->descriptor;
  const double k = given_number(stream->key_value);
  if (!takes(d, kCapabilityTakesKey)) {
    if (k != 0 || stream->key != 0) {
      keep_first_problem(stream, kStatusRngKeyIgnored);
      rng_message(kSeverityWarning, kMessageRngKeyIgnored, k != 0 ? k : static_cast<double>(stream->key),
                  stream->method_name);
    }
    return;
  }
  // The range tests come before the conversion because double_to_u64 wraps negative values and
  // turns anything from 2^64 on into the largest word, which could pass as a valid key. A NaN that
  // is not the missing marker fails the floor comparison.
  if (k < 0 || k != std::floor(k) || k >= kTwoTo64 || double_to_u64(k) > d->max_key) {
    keep_first_problem(stream, kStatusRngKeyOutOfRange);
    rng_message(kSeverityError, kMessageRngKeyNotValid, k, d->max_key, stream->method_name);
    return;
  }
  // A key given as a number becomes the stream's key.
  if (k != 0) stream->key = double_to_u64(k);
  // This catches a key set directly as an integer; one converted from key_value has already passed
  // the limit.
  if (stream->key > d->max_key) {
    keep_first_problem(stream, kStatusRngKeyOutOfRange);
    rng_message(kSeverityError, kMessageRngKeyTooLarge, stream->key, d->max_key, stream->method_name);
  }
}

void report_seed(RandomStream* stream) {
  if ((stream->flags & kStreamReportSeed) == 0 || (stream->flags & kStreamSeedReported) != 0) return;
  stream->flags |= kStreamSeedReported;
  const GeneratorDescriptor* d = stream->descriptor;
  const char* text = takes(d, kCapabilityReportDescription) ? d->description : d->name;
  if (stream->key != 0)
    rng_message(kSeverityNote, kMessageRngSeedKeyReport, text, stream->seed, stream->seed, stream->key,
                stream->key);
  else if (stream->seed != 0)
    rng_message(kSeverityNote, kMessageRngSeedReport, text, stream->seed, stream->seed);
  else
    rng_message(kSeverityNote, kMessageRngSeedReportZero, text, stream->seed);
}

// Packs key and second key into one key word for families without
// second-key slots; a key above the packing limit is reported.
uint64_t packed_key(RandomStream* stream, uint64_t largest, int32_t shift) {
  if (stream->key > largest) {
    keep_first_problem(stream, kStatusRngKeyOutOfRange);
    rng_message(kSeverityError, kMessageRngKeyTooLarge, stream->key, largest, stream->method_name);
  }
  // With a shift of 21, key 3 and second key 5 give 3 * 2097152 + 5 = 6291461. The two stay apart
  // only while the second key is below 2^shift.
  return (stream->key << shift) | stream->second_key;
}

}  // namespace

// The zero-filled allocation matters: seed_stream reads the logger, flags, requested method and
// numeric seed and key, none of which is set here.
RandomStream* create_random_stream(uint64_t seed) {
  HostPool* pool = module_globals().host_vector->step_pool;
  if (pool == nullptr) return nullptr;
  auto* stream = static_cast<RandomStream*>(pool_alloc(pool, sizeof(RandomStream), kStreamAllocationFlags));
  if (stream == nullptr) return nullptr;
  // Descriptor and state point into the stream's own block, so a single pool_free releases
  // everything, and a bytewise copy would still refer to the original.
  stream->descriptor = &stream->embedded_descriptor;
  stream->state = stream->state_area;
  stream->count = 1;
  stream->buffer = nullptr;
  stream->seed = seed;
  stream->key = 0;
  seed_stream(stream);
  // Publishing follows seeding because settle_seed may have replaced the seed, and the fingerprint
  // exists only afterwards.
  publish_number("SYSRANDOM", static_cast<int64_t>(stream->seed));
  publish_number("SYSRANEND", static_cast<int64_t>(stream->end_value));
  return stream;
}

void free_random_stream(RandomStream* stream) {
  if (stream == nullptr) return;
  HostPool* pool = module_globals().host_vector->step_pool;
  if (pool != nullptr) pool_free(pool, stream);
}

HostStatus seed_stream(RandomStream* stream) {
  if (stream == nullptr) return kStatusRngNullStream;
  stream->status = 0;
  if (stream->logger == nullptr) stream->logger = rng_logger();
  if (stream->descriptor == nullptr) stream->descriptor = &stream->embedded_descriptor;
  if (stream->requested_method != stream->descriptor->name) select_family(stream);
  settle_seed(stream);
  settle_key(stream);
  report_seed(stream);
  reseed_stream(stream);
  stream->end_value = seed_fingerprint(stream->seed, stream->descriptor->output_bits);
  // A family with its own stream uniform, such as RANUNI, draws from that instead of the
  // uniform_open slot chosen at selection.
  if (stream->descriptor->uniform_stream != nullptr) stream->draw = stream->descriptor->uniform_stream;
  return stream->status;
}

// The status is not cleared here, so a direct call returns whatever the last seeding left unless a
// packing problem is added.
HostStatus reseed_stream(RandomStream* stream) {
  if (stream == nullptr) return kStatusRngNullStream;
  const GeneratorDescriptor* d = stream->descriptor;
  void* state = stream->state;
  const bool wide = d->output_bits > 32;
  if (takes(d, kCapabilityTakesSeed)) {
    if (wide)
      d->seed_from_u64(state, stream->seed);
    else
      d->seed_from_u32(state, static_cast<uint32_t>(stream->seed));
  }
  if (takes(d, kCapabilityTakesSecondKey)) {
    if (wide) {
      d->second_key_from_u64(state, stream->second_key);
      if (takes(d, kCapabilityTakesKey)) d->key_from_u64(state, stream->key);
    } else {
      d->second_key_from_u32(state, static_cast<uint32_t>(stream->second_key));
      if (takes(d, kCapabilityTakesKey)) d->key_from_u32(state, static_cast<uint32_t>(stream->key));
    }
  } else if (takes(d, kCapabilityTakesKey)) {
    if (wide)
      d->key_from_u64(state, packed_key(stream, kLargestPackedKey64, 43));
    else
      d->key_from_u32(state, static_cast<uint32_t>(packed_key(stream, kLargestPackedKey32, 21)));
  }
  // gamma_variate rejects negative shapes, so no valid shape matches -pi and the next call has to
  // compute its constants afresh.
  stream->gamma.gamma_shape = -std::numbers::pi;
  // A deviate still waiting from before would otherwise come out as the first normal of the
  // restarted sequence.
  stream->normal_cached = 0;
  return stream->status;
}
