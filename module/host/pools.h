// Allocation from host pools: the module's only source of memory.
#pragma once

#include <cstdint>

#include "host_pool.h"

// Calls the pool's allocate routine with the size and flags widened with
// their sign; passes a null result through.
void* pool_alloc(HostPool* pool, int32_t size, int32_t flags);
// Returns a block to its pool; always returns null so a caller may write the
// result back into the pointer it freed.
void* pool_free(HostPool* pool, void* block);
void* pool_alloc_3004(HostPool* pool, int32_t size);
void* pool_alloc_3006(HostPool* pool, int32_t size);

// The byte size of `count` elements of `element_bytes` each, computed in
// double precision; a size above 2,147,483,647 is refused before anything is
// allocated: the step ends with completion code 1016 and a message.
int32_t step_allocation_size(double count, double element_bytes);

// Ends the step because the memory for `what` (a phrase naming it) could not
// be had: message 405/9030, completion code 1016.
[[noreturn]] void end_step_without_memory(const char* what);

// A new pool of `block_size` blocks of the given kind, for `what`; when the
// host cannot make one the step ends as end_step_without_memory does.
HostPool* create_pool_or_end_step(int64_t block_size, int32_t kind, const char* what);
