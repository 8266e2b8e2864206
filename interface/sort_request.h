// The request handed to the host sort.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_status.h"
#include "utility_file.h"

// A record routine of a sort: receives the request from word 4 on and three
// more words, returns a status.
using SortRecordFn = HostStatus (*)(void* request_tail, int64_t, int64_t, int64_t);

struct SortKey {
  int32_t offset;
  int16_t length;
  int16_t kind;   // 1 double (missing values first), 2 bytes
  int16_t order;  // 1 ascending, 2 descending
  int16_t zero;
};
static_assert(sizeof(SortKey) == 12);

enum SortKeyKind : int16_t { kSortKeyDouble = 1, kSortKeyBytes = 2 };
enum SortOrder : int16_t { kSortAscending = 1, kSortDescending = 2 };

// The caller's record-source description.
struct SortSource {
  UtilityHandle input;
  int32_t record_length;
  int64_t record_count;
  void* buffer;
};

struct SortRequest {
  void* record_routine_a;      // word 0
  void* record_routine_b;      // word 1, null for none
  void* wrapped_trampoline;    // word 2
  void* wrapped_routine_b;     // word 3
  SortSource* source;          // word 4
  UtilityHandle output;        // word 5: supplied, or created by the sort when null
  int64_t count;               // word 6
  int64_t key_count;           // word 7
  const SortKey* keys;         // word 8
  int64_t zero9[13];           // words 9-21
  void* hooks[8];              // words 22-29: default routines c, d, e, then zeros
  void* wrapped[8];            // words 30-37
};
static_assert(sizeof(SortRequest) == 38 * 8);
static_assert(offsetof(SortRequest, source) == 4 * 8);
static_assert(offsetof(SortRequest, hooks) == 22 * 8);
static_assert(offsetof(SortRequest, wrapped) == 30 * 8);
