// Reading a yes/no setting from the host registry.
#pragma once

#include <cstdint>

// Registry answers of read_registry_flag.
enum RegistryFlagCode : int32_t {
  kRegistryFlagRead = 0,
  kRegistryFlagValueMissing = 1,
  kRegistryFlagKeyMissing = 2,
  kRegistryFlagInvalidType = 11,
  kRegistryFlagNotYesNo = 13,
  kRegistryFlagUnreadable = 666,
};

// Reads the value `value_name` of the registry key `key_path` as a yes/no
// flag. `*result` receives `default_value` first and is overwritten only by
// a valid 0 or 1. A missing value is reported with `missing_class` as its
// message class when that is positive. Texts YES, TRUE, 1 and their
// abbreviations read as 1; NO, FALSE, 0 and theirs as 0; numbers must be 0
// or 1.
int32_t read_registry_flag(const char* key_path, int32_t key_length, const char* value_name, int32_t value_length,
                           int32_t default_value, int32_t missing_class, int32_t* result);
