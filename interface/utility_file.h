// Utility (scratch) files and paged record files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct UtilityFile;
using UtilityHandle = UtilityFile*;

// The 280-byte descriptor a utility file is created from.
struct UtilityFileDescriptor {
  char blanks[8];
  uint8_t zero8[74];
  char name[8];          // "UTILITY" blank-padded
  uint8_t zero90[30];
  uint64_t flags;        // 0x80000008
  uint8_t zero128[152];
};
static_assert(sizeof(UtilityFileDescriptor) == 280);
static_assert(offsetof(UtilityFileDescriptor, name) == 82);
static_assert(offsetof(UtilityFileDescriptor, flags) == 120);

inline UtilityFileDescriptor make_utility_descriptor() {
  UtilityFileDescriptor d{};
  std::memset(d.blanks, ' ', sizeof d.blanks);
  std::memcpy(d.name, "UTILITY ", 8);
  d.flags = 0x80000008u;
  return d;
}

// host_utility_reset modes.
enum UtilityResetMode : int32_t {
  kUtilityRewind = 0,
  kUtilityDiscard = -2,
};

// Paged record files: a page is made addressable by a fetch and given back by
// a release (after writing, or a fetch with kPageForWrite) or a drop.
struct PagedFile;
inline constexpr int32_t kPageForWrite = 16;
