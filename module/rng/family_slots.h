// Slot routines that most families share apart from their state, compiled
// around a small description of the family:
//   Family::kKeyword     the keyword, for the size report
//   Family::kStateBytes  the whole state, as reported and dumped
//   Family::kSeedBytes   the part of the state that byte seeding fills
//   Family::start(state, seed)  starts the state from a settled seed
//   Family::restore_nonzero(state)  optional: repairs a state that byte
//                        seeding left all zero where zero is a fixed point
// A seed of 0 asks for the automatic seed of the family's width.
#pragma once

#include <cstdint>

#include "rng/auto_seed.h"
#include "rng/family_install.h"
#include "rng/generator_descriptor.h"
#include "rng/seed_conversions.h"
#include "rng/state_words.h"

template <class Family>
struct StateSlots {
  static int64_t size_report() { return report_state_size(Family::kKeyword, Family::kStateBytes); }
  static void dump_32(void* state, int64_t count) { dump_state_words(state, Family::kStateBytes, 32, count); }
  static void dump_64(void* state, int64_t count) { dump_state_words(state, Family::kStateBytes, 64, count); }
  static int32_t seed_from_bytes(void* state, const void* bytes, int64_t count, int32_t mode) {
    const int32_t result = seed_state_from_bytes(state, Family::kSeedBytes, bytes, count, mode);
    if constexpr (requires { Family::restore_nonzero(state); }) Family::restore_nonzero(state);
    return result;
  }
};

template <class Family>
struct Seed64Slots {
  static int32_t from_u32(void* state, uint32_t seed) {
    Family::start(state, seed != 0 ? seed : rng_auto_seed64());
    return 1;
  }
  static int32_t from_u64(void* state, uint64_t seed) {
    Family::start(state, seed != 0 ? seed : rng_auto_seed64());
    return 2;
  }
  static int32_t from_double(void* state, double seed) {
    Family::start(state, seed64_from_double(seed, UINT64_MAX));
    return 1;
  }
};

// A 64-bit seed reaches a 32-bit family folded: the low 32 bits of
// x XOR (x >> 32).
template <class Family>
struct Seed32Slots {
  static int32_t from_u32(void* state, uint32_t seed) {
    Family::start(state, seed != 0 ? seed : rng_auto_seed32());
    return 2;
  }
  static int32_t from_u64(void* state, uint64_t seed) {
    Family::start(state, seed != 0 ? fold_to_u32(seed) : rng_auto_seed32());
    return 1;
  }
  static int32_t from_double(void* state, double seed) {
    Family::start(state, seed32_from_double(seed, UINT32_MAX));
    return 1;
  }
};

// The size report, both dumps and the generic byte seeding.
template <class Family>
void fill_state_slots(GeneratorDescriptor* d) {
  d->size_report = &StateSlots<Family>::size_report;
  d->dump_32 = &StateSlots<Family>::dump_32;
  d->dump_64 = &StateSlots<Family>::dump_64;
  d->seed_from_bytes = &StateSlots<Family>::seed_from_bytes;
  d->seed_bytes = Family::kSeedBytes;
}

template <class Family>
void fill_seed64_slots(GeneratorDescriptor* d) {
  d->seed_from_u32 = &Seed64Slots<Family>::from_u32;
  d->seed_from_u64 = &Seed64Slots<Family>::from_u64;
  d->seed_from_double = &Seed64Slots<Family>::from_double;
}

template <class Family>
void fill_seed32_slots(GeneratorDescriptor* d) {
  d->seed_from_u32 = &Seed32Slots<Family>::from_u32;
  d->seed_from_u64 = &Seed32Slots<Family>::from_u64;
  d->seed_from_double = &Seed32Slots<Family>::from_double;
}

// One key of its own and no second key: the key routines the family gives.
template <class Family>
void fill_single_key_slots(GeneratorDescriptor* d) {
  d->key_from_u32 = &Family::key_u32;
  d->key_from_u64 = &Family::key_u64;
  d->key_from_double = &Family::key_double;
  d->second_key_from_u32 = &no_op_success;
  d->second_key_from_u64 = &no_op_success;
}
