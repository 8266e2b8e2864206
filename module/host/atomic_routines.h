// The module's shared-memory primitives: locked read-modify-write on 64-bit
// words and a lock-free stack whose head's bit 0 is its lock.
#pragma once

#include <cstdint>

int32_t compare_and_swap(int64_t* word, int64_t expected, int64_t replacement);
int64_t atomic_add(int64_t* counter, int64_t n);
void atomic_and(int64_t* word, int64_t mask);
void atomic_or(int64_t* word, int64_t mask);
void lockfree_push(void** head, void* item, int64_t link_offset);
void* lockfree_pop(void** head, int64_t link_offset);
