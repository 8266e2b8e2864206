// In-place ascending sort of doubles, optionally carrying a parallel array of
// 8-byte tags: a median-of-three quicksort with an explicit stack, finishing
// short ranges by straight insertion. Allocates nothing.
#pragma once

#include <cstdint>

// Sorts values[first..last] (0-based, inclusive) ascending and moves
// tags[first..last] with their values when tags is not null. Returns 0, or 1
// if the stack of pending ranges overflows (it cannot for 32-bit counts,
// since the smaller part of every partition is sorted first).
int32_t sort_with_tags(double* values, uint64_t* tags, int32_t first, int32_t last);
