// Moving records to their places in key order within the memory that holds
// them: the sort of a stream into itself, when the stream keeps its data in
// pieces of memory, needs no second copy of its records.
//
// Each record moves along the cycle of the permutation it belongs to. The
// cycles are cut into segments at a fixed, evenly spread share of their
// places; the record at each cut is set aside first, and the segments are
// then walked side by side on the threads, each moving its records one
// after another. Cycles with no cut (short ones, mostly) are each walked
// whole by one thread. Every record ends at its own rank, so the result is
// the same on any number of threads.
#pragma once

#include <cstdint>

#include "host_status.h"
#include "memory/utility_files.h"

namespace rt {

// Moves record i of the first `count` records of `length` bytes of
// `stream` to place rank[i], on up to `threads` threads. The stream stands
// at offset 0 with those records in its pieces of memory
// (UtilityStream::placeable); `from` has room for `count` ranks and is
// used up.
HostStatus move_records_to_ranks(UtilityStream& stream, int64_t count, int32_t length, const uint32_t* rank,
                                 uint32_t* from, int threads);

// Whether `place` is one of the cuts (about one place in a thousand, the
// same in every sort); for tests that build cycles without one.
bool place_cuts_its_cycle(uint64_t place);

}  // namespace rt
