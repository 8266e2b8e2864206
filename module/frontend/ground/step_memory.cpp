/*
 * Takes zero-filled step-pool blocks, ending the step when the pool is exhausted.
 */
#include "frontend/ground/step_memory.h"

#include "host/host_entries.h"
#include "host/pools.h"

void* allocate_step_record(StepLedger* ledger, size_t bytes) {
  if (bytes == 0) return nullptr;
  // The cast keeps only 32 bits, so make_step_array sizes its blocks through step_array_bytes
  // first.
  void* block = pool_alloc(ledger->step_pool, static_cast<int32_t>(bytes), kPoolPlain);
  if (block == nullptr) end_step_without_memory("a record of the step");
  return block;
}

int32_t step_array_bytes(double count, size_t element_bytes) {
  return step_allocation_size(count, static_cast<double>(element_bytes));
}
