/*
 * Starts a descriptor that a family's install routine then completes: begin_family_install has to
 * come first because it wipes every slot, and the no-op functions then stand in where a family has
 * nothing to do.
 */
#include "rng/family_install.h"

#include <cstring>

#include "rng/library_messages.h"
#include "rng/random_stream.h"

void begin_family_install(GeneratorDescriptor* d, const char* keyword, const char* description,
                          uint32_t capabilities) {
  std::memset(d, 0, sizeof *d);
  d->name_size = kGeneratorNameSize;
  d->description_size = kGeneratorDescriptionSize;
  d->capabilities |= capabilities;
  // Stopping at 15 characters leaves the last zeroed byte as the terminator, so a 20-character
  // keyword is cut to 15.
  const size_t name_length = strnlen(keyword, kGeneratorNameSize - 1);
  std::memcpy(d->name, keyword, name_length);
  // Without the unsigned cast a byte such as 0xE9 could sign-extend to 0xFFE9 in the UTF-16 copy.
  for (size_t i = 0; i < name_length; ++i) d->wide_name[i] = static_cast<unsigned char>(keyword[i]);
  std::memcpy(d->description, description, strnlen(description, kGeneratorDescriptionSize - 1));
  rng_message(kSeverityInfo, kMessageRngInstalled, d->description[0] != 0 ? d->description : d->name);
}

void fill_keyless_slots(GeneratorDescriptor* d) {
  // The slot's pointer type selects the matching overload of no_op_success.
  d->key_from_u32 = &no_op_success;
  d->key_from_u64 = &no_op_success;
  d->key_from_double = &no_key_from_double;
  d->second_key_from_u32 = &no_op_success;
  d->second_key_from_u64 = &no_op_success;
}

int64_t report_state_size(const char* keyword, int64_t size) {
  rng_message(kSeverityInfo, kMessageRngStateSize, keyword, size);
  return size;
}

int32_t no_op_success() { return 0; }
int32_t no_op_success(void*, uint32_t) { return 0; }
int32_t no_op_success(void*, uint64_t) { return 0; }
int32_t no_op_success(void*, const void*, int64_t, int32_t) { return 0; }
int32_t no_key_from_double(void*, double) { return 0; }

int32_t no_seed_from_bytes(void*, const void*, int64_t count, int32_t) { return count > 0 ? -1 : 0; }
