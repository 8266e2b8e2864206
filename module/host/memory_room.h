// The memory an analysis may hold at once, checked before its large work is
// made: a need above its room is refused with a message where the system
// would otherwise hand the memory out piece by piece until it stops the run.
#pragma once

struct MemoryRoom {
  double run;       // the bytes the run may have in all (the host's answer)
  double analysis;  // the bytes one analysis's work, like one data set held in memory, may take
};

// Asks the host; a failed call ends the step (120).
MemoryRoom memory_room();
