// The pace of a hand-back of memory under way: a data set read by the step
// for the last time hands back its columns' memory behind the read
// (input_data_set.h), and the block the read fills is meanwhile mapped by
// helper threads (LargeBlock::map_in_background). Helpers that ran ahead
// would map the block from fresh memory, which the virtual machines we run
// on back at a fraction of the speed of memory just handed back; held to
// the pace of the hand-back, they map each part of the block once the
// data set has handed back about as large a share of its memory, and a
// lead more, so that the pages come from the memory handed back and are
// still mapped before the read reaches them. One hand-back at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt::hand_back_pace {

// A hand-back of the memory of `observations` observations begins, in
// bands of `band` of them.
void begin(int64_t observations, int64_t band);
// The first `observations` observations are handed back.
void advance(int64_t observations);
// The hand-back has ended (the read reached the end, or gave up): the
// mapping goes ahead at its own speed.
void end();
// Whether the bytes before `end_offset` of a block of `block_bytes` may be
// mapped now: always but while a hand-back is under way.
bool may_map(size_t end_offset, size_t block_bytes);

}  // namespace rt::hand_back_pace
