/*
 * Gives out pool blocks and remembers the first failure, so a run of make() calls needs only one
 * failed() check after it.
 */
#include "dataprep/group_arrays.h"

#include "dataprep/preparation_messages.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/step_ledger.h"
#include "host/host_entries.h"
#include "host/pools.h"

namespace {

constexpr double kLargestBlock = 2147483647.0;

}  // namespace

void* GroupArrays::allocate(double bytes, const char* name) {
  // After a failure the group ends: nothing more is asked of the pool.
  if (bytes == 0 || failed_) return nullptr;
  void* block = nullptr;
  // The size is compared while still a double, so the cast to int32_t cannot overflow.
  if (bytes > 0 && bytes <= kLargestBlock)
    block = pool_alloc(ledger_->group_pool, static_cast<int32_t>(bytes), kPoolPlain);
  if (block == nullptr) {
    if (name != nullptr) host_write_message(kCatalogueProcedure, kMessageGroupArrayRefused, name);
    raise_completion_code(ledger_, kCodeGroupMemory);
    failed_ = true;
  }
  return block;
}
