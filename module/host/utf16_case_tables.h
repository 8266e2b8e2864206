// The module's UTF-16 case mappings (generated data, see
// tools/generate_utf16_case_tables.py).
//
// One page index serves both mappings: an entry per block of 128 characters,
// -1 when no character of the block changes, else the offset of the block's
// 128 deltas in each mapping's delta table. A character maps to itself plus
// its delta; the delta -128 sends it to the mapping's exception list of
// (from, to) pairs, ended by a zero pair, where a character not listed stays.
#pragma once

#include <cstdint>

struct CaseException {
  uint16_t from;
  uint16_t to;
};

inline constexpr int kCasePageCount = 512;
inline constexpr int kCasePageSize = 128;
inline constexpr int8_t kCaseExceptionDelta = -128;

extern const int32_t kCasePagesInUse;
extern const int16_t kCasePageIndex[kCasePageCount];
extern const int8_t kUpperCaseDeltas[];
extern const int8_t kLowerCaseDeltas[];
extern const CaseException kUpperCaseExceptions[];
extern const CaseException kLowerCaseExceptions[];
