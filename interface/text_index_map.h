// The host's text-to-index map extension ("kqeaa"), loaded by name through
// the kernel services: maps that file the address of a 32-bit index under a
// text, and find the address again by the text. The threaded levelization
// maps every level text of a CLASS variable to the address of its level
// index, so that the raw values its workers formatted learn their levels
// without a second formatting.
//
// A map compares texts over its key length, as blank-padded fields: trailing
// blanks do not count, and a text longer than the key length counts by its
// first key-length bytes. The map keeps the addresses it was given, never
// the indices behind them; the caller keeps them valid while the map lives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"

// Parameter record of create_map: ten 32-bit words. The module passes the
// words 0, 0, 0, 4, the key length, 12, 2, 5 and then the first two words
// of the host's memory-parameter record; the map reads the key length.
struct TextIndexMapParameters {
  int32_t leading[4];
  int32_t key_length;
  int32_t trailing[3];
  int32_t memory[2];
};
static_assert(sizeof(TextIndexMapParameters) == 40 && offsetof(TextIndexMapParameters, key_length) == 16);

inline constexpr uint32_t kTextIndexFacility = 0x12;
// Warnings of add and find, which callers test by value.
inline constexpr HostStatus kStatusTextNotMapped = make_status(false, kTextIndexFacility, 1);
inline constexpr HostStatus kStatusTextMappedAlready = make_status(false, kTextIndexFacility, 2);

struct TextIndexMap {
  // Files `index` under the text: 0; kStatusTextMappedAlready when an equal
  // text is filed already (the first address stays); a failure status.
  HostStatus (*add)(TextIndexMap* map, const int32_t* index, const char* text, int64_t length);
  // 0 with *index the address filed under an equal text; kStatusTextNotMapped
  // when there is none; a failure status (*index then untouched).
  HostStatus (*find)(TextIndexMap* map, const char* text, int64_t length, const int32_t** index);
  // Ends the map.
  void (*destroy)(TextIndexMap* map);
};

struct TextIndexExtension {
  void* word0;
  void* word1;
  void (*release)(TextIndexExtension* extension);
  // A new, empty map, or null when the key length is not 1 to 32767.
  TextIndexMap* (*create_map)(TextIndexExtension* extension, const TextIndexMapParameters* parameters);
};
static_assert(offsetof(TextIndexExtension, release) == 16);
