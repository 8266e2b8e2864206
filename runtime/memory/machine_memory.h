// What memory the machine gives this process.
#pragma once

#include <cstdint>

namespace rt {

// The bytes of memory the machine has: no data set larger than this can be
// held, whatever else the run needs.
uint64_t physical_memory_bytes();

// The bytes the process may have in all: the machine's memory, or less
// when the process's address space is limited (RLIMIT_AS).
uint64_t process_memory_bytes();

}  // namespace rt
