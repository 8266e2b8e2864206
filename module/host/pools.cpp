/*
 * Wraps the routines a host pool carries and turns refused memory into the end of the step. A null
 * from pool_alloc goes back to the caller, while create_pool_or_end_step tests for it and ends the
 * step with a message.
 */
#include "host/pools.h"

#include <cmath>

#include "host/host_entries.h"
#include "host/message_catalogues.h"

void* pool_alloc(HostPool* pool, int32_t size, int32_t flags) {
  return pool->allocate(pool, static_cast<int64_t>(size), static_cast<int64_t>(flags));
}

void* pool_free(HostPool* pool, void* block) {
  pool->free(pool, block, -1, 4);
  return nullptr;
}

void* pool_alloc_3004(HostPool* pool, int32_t size) { return pool_alloc(pool, size, kPoolPlain); }

void* pool_alloc_3006(HostPool* pool, int32_t size) { return pool_alloc(pool, size, kPoolZeroed); }

void end_step_without_memory(const char* what) {
  host_write_message(kCatalogueProcedure, kMessageMemoryRefused, what);
  host_end_step(kCodeStepMemory, 0);
  __builtin_unreachable();
}

HostPool* create_pool_or_end_step(int64_t block_size, int32_t kind, const char* what) {
  HostPool* pool = host_create_pool(0, block_size, kind);
  if (pool == nullptr) end_step_without_memory(what);
  return pool;
}

int32_t step_allocation_size(double count, double element_bytes) {
  // The product is taken in double because 32 bits could not hold it: 70,000 elements of 40,000
  // bytes make 2,800,000,000, which is then refused.
  const double size = count * element_bytes;
  // Negative and not-a-number sizes come from broken counts: refused too.
  if (!(size >= 0.0) || size > kLargestAllocation) {
    host_write_message(kCatalogueProcedure, kMessageAllocationTooLarge, size);
    host_end_step(kCodeStepMemory, 0);
    return -1;
  }
  // The cast cannot overflow after the range test; a fraction is dropped.
  return static_cast<int32_t>(size);
}
