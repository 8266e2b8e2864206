// What every family's install routine shares: the start of the install
// contract, the default slots of keyless families, and the size report.
#pragma once

#include <cstdint>

#include "rng/generator_descriptor.h"

// Clears the whole descriptor (every slot a family does not fill stays
// null), sets the field sizes and the capability word, copies the keyword
// (at most 15 characters) into `name` and `wide_name` and the description (at
// most 63) into `description`, and writes the installation message with the
// description (the keyword when there is none).
void begin_family_install(GeneratorDescriptor* d, const char* keyword, const char* description,
                          uint32_t capabilities);

// The key slots of a family that takes no key.
void fill_keyless_slots(GeneratorDescriptor* d);

// Writes the state-size information message and returns the size.
int64_t report_state_size(const char* keyword, int64_t size);

// Default slots: they change nothing and return 0.
int32_t no_op_success(void* state, uint32_t value);
int32_t no_op_success(void* state, uint64_t value);
int32_t no_op_success(void* state, const void* bytes, int64_t count, int32_t mode);
int32_t no_key_from_double(void* state, double value);
// Refuses a byte seed: -1 for a non-empty byte string, else 0.
int32_t no_seed_from_bytes(void* state, const void* bytes, int64_t count, int32_t mode);
