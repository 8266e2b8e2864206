// The bytes this process holds from operator new, counted by replacing it:
// linked into a test executable of its own, so that a test can bound the
// memory a piece of work takes at its height, not only what it keeps.
#pragma once

#include <cstdint>

namespace counted_heap {

// Bytes held now.
int64_t held_bytes();
// The most held at one time since the last call (or since the start).
int64_t peak_bytes_since_reset();
// Starts a new peak from what is held now.
void reset_peak();

}  // namespace counted_heap
