#include "memory/pool_registry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/fault_injection.h"
#include "host_status.h"
#include "memory/large_array.h"
#include "host/last_error.h"
#include "host/log.h"
#include "host/step_control.h"

namespace rt {

// What the module sees (the HostPool words) followed by the way back to the
// host's state of the pool.
struct PoolRecord {
  HostPool header;
  PoolRegistry::PoolState* state;
};

// A block a pool gave: its size in bytes, and the mapping that holds it when
// it is large (else it comes from the C heap).
struct HeldBlock {
  int64_t size;
  LargeBlock mapped;
};

namespace {

// Gives a block's memory back to the C heap; a mapped block goes with its
// record.
void release(void* block, const HeldBlock& held) {
  if (!held.mapped) std::free(block);
}

}  // namespace

struct PoolRegistry::PoolState {
  PoolRecord record{};
  PoolRegistry* registry = nullptr;
  std::string name;
  int32_t kind = 0;
  bool made_in_step = false;
  std::atomic<bool> refusing{false};
  std::mutex mutex;
  std::unordered_map<void*, HeldBlock> blocks;

  ~PoolState() {
    for (auto& [block, held] : blocks) release(block, held);
  }
};

namespace {

PoolRegistry::PoolState* state_of(HostPool* pool) { return reinterpret_cast<PoolRecord*>(pool)->state; }

// Blocks the module uses without testing them: the pool must give them or
// end the step itself.
bool used_untested(int64_t flags) { return (flags & 0x1000) != 0 && flags != kPoolTested; }

// Blocks of this size and more are mapped for large pages: the fit's
// records and the design's arrays are read or written whole soon after.
// Their pages are mapped by the runtime's threads while the module starts
// on them (LargeBlock::map_in_background): one thread writing a block of a
// gigabyte for the first time spends seconds waiting for fresh pages that
// several threads get in a fraction of that (and one writing the fit's
// records of some ten megabytes, milliseconds), and the module need not
// wait for the pages it reaches last.
constexpr int64_t kMappedBlockBytes = int64_t{8} << 20;

// Blocks of this size and more take the place of the memory the work files
// keep idle (set_idle_memory_release) and of the block kept for the next
// one that need not start zeroed (LargeBlock::let_kept_go): a block of the
// fit's records for a million rows or more, which would otherwise lie
// beside the records' files and raise the run's peak by as much. Below it
// the idle memory is kept for the files of the next BY group, which would
// else map and clear it anew.
constexpr int64_t kIdleMemoryYieldBytes = int64_t{64} << 20;

// A zeroed block of `size` bytes, or null when the memory is not there; a
// large one has its pages mapped on `threads` threads besides the caller's.
void* allocate_zeroed(int64_t size, LargeBlock* mapped, int threads) {
  if (size < kMappedBlockBytes) return std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1);
  try {
    *mapped = LargeBlock(static_cast<size_t>(size));
    mapped->map_in_background(static_cast<size_t>(size), threads);
    return mapped->data();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// The two routines every pool record carries.
struct PoolRoutines {
  static void* allocate(HostPool* pool, int64_t size, int64_t flags) {
    PoolRegistry::PoolState* state = state_of(pool);
    return state->registry->reallocate(pool, nullptr, size, flags);
  }

  static void* free(HostPool* pool, void* block, int64_t, int64_t) {
    if (block == nullptr) return nullptr;
    PoolRegistry::PoolState* state = state_of(pool);
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = state->blocks.find(block);
    if (it == state->blocks.end()) {
      set_last_error(kErrorUnknownBlock);
      log_line(LogClass::kError, "a block was returned to pool \"%s\", which did not give it",
               state->name.c_str());
      return nullptr;
    }
    release(block, it->second);
    state->blocks.erase(it);
    set_last_error(kErrorNone);
    return nullptr;
  }
};

namespace {

// Records a block the pool gave; when the record itself cannot be had, the
// block goes back (a mapped one with its record) and the request is refused
// like one the heap refused.
bool keep_block(PoolRegistry::PoolState* state, void* block, int64_t size, LargeBlock mapped) {
  const bool from_heap = !mapped;
  try {
    state->blocks.emplace(block, HeldBlock{size, std::move(mapped)});
    return true;
  } catch (const std::bad_alloc&) {
    if (from_heap) std::free(block);
    return false;
  }
}

}  // namespace

PoolRegistry::PoolRegistry(StepControl& step, FaultInjection& faults) : step_(step), faults_(faults) {}

PoolRegistry::~PoolRegistry() = default;

HostPool* PoolRegistry::create(const std::string& name, int32_t kind) {
  // Only the step's own pools can be refused: the host's step pool, made
  // again after each step, is not the module's to do without.
  if (step_.in_step() && faults_.allocation_fails()) {
    set_last_error(kErrorOutOfMemory);
    return nullptr;
  }
  // The registry's own records come from the heap: a heap that is out of
  // memory refuses the pool as the pool would refuse a block.
  try {
    auto state = std::make_unique<PoolState>();
    state->record.header.allocate = &PoolRoutines::allocate;
    state->record.header.free = &PoolRoutines::free;
    state->record.state = state.get();
    state->registry = this;
    state->name = name;
    state->kind = kind;
    state->made_in_step = step_.in_step();
    HostPool* pool = &state->record.header;
    std::lock_guard<std::mutex> lock(mutex_);
    pools_.emplace(pool, std::move(state));
    return pool;
  } catch (const std::bad_alloc&) {
    set_last_error(kErrorOutOfMemory);
    return nullptr;
  }
}

bool PoolRegistry::destroy(HostPool* pool) {
  std::unique_ptr<PoolState> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pools_.find(pool);
    if (it == pools_.end()) return false;
    doomed = std::move(it->second);
    pools_.erase(it);
  }
  return true;
}

bool PoolRegistry::is_pool(HostPool* pool) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pools_.count(pool) != 0;
}

void* PoolRegistry::reallocate(HostPool* pool, void* block, int64_t new_size, int64_t flags) {
  PoolState* state = state_of(pool);
  int32_t error = kErrorNone;
  void* result = nullptr;
  if (new_size < 0) {
    error = kErrorInvalidSize;
  } else if (refuse_all_ || state->refusing || faults_.allocation_fails()) {
    error = kErrorOutOfMemory;
  } else {
    std::lock_guard<std::mutex> lock(state->mutex);
    int64_t old_size = 0;
    if (block != nullptr) {
      auto it = state->blocks.find(block);
      if (it == state->blocks.end()) {
        set_last_error(kErrorUnknownBlock);
        log_line(LogClass::kError, "a block of another pool was re-sized in pool \"%s\"",
                 state->name.c_str());
        return nullptr;
      }
      old_size = it->second.size;
    }
    LargeBlock mapped;
    // The thread count reads the step's options, which only the step's
    // thread may do; that thread goes on with the block beside the others.
    const int threads = thread_source_ && step_.on_step_thread() ? thread_source_() - 1 : 0;
    if (new_size >= kIdleMemoryYieldBytes) {
      LargeBlock::let_kept_go();
      if (idle_release_) idle_release_(new_size);
    }
    result = allocate_zeroed(new_size, &mapped, threads);
    if (result == nullptr) {
      error = kErrorOutOfMemory;
    } else {
      if (keep_block(state, result, new_size, std::move(mapped))) {
        if (block != nullptr) {
          std::memcpy(result, block, static_cast<size_t>(old_size < new_size ? old_size : new_size));
          auto old = state->blocks.find(block);
          release(block, old->second);
          state->blocks.erase(old);
        }
      } else {
        result = nullptr;
        error = kErrorOutOfMemory;
      }
    }
  }
  set_last_error(error);
  if (error == kErrorNone) return result;
  if (used_untested(flags) && step_.on_step_thread()) {
    const int line = line_source_ ? line_source_() : 0;
    if (line > 0)
      log_line(LogClass::kError, "Line %d: pool \"%s\" could not give %lld bytes; the step cannot go on", line,
               state->name.c_str(), static_cast<long long>(new_size));
    else
      log_line(LogClass::kError, "pool \"%s\" could not give %lld bytes; the step cannot go on",
               state->name.c_str(), static_cast<long long>(new_size));
    step_.end_step(kCodeStepMemory, 0);
  }
  return nullptr;
}

void PoolRegistry::destroy_step_pools() {
  std::vector<std::unique_ptr<PoolState>> doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = pools_.begin(); it != pools_.end();) {
    if (it->second->made_in_step) {
      doomed.push_back(std::move(it->second));
      it = pools_.erase(it);
    } else {
      ++it;
    }
  }
}

void PoolRegistry::set_refusing(HostPool* pool, bool refusing) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pools_.find(pool);
  if (it != pools_.end()) it->second->refusing = refusing;
}

bool PoolRegistry::in_mapped_block(const void* begin, int64_t bytes) const {
  if (bytes < 0) return false;
  const auto from = reinterpret_cast<uintptr_t>(begin);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [pool, state] : pools_) {
    std::lock_guard<std::mutex> pool_lock(state->mutex);
    for (const auto& [block, held] : state->blocks) {
      const auto start = reinterpret_cast<uintptr_t>(block);
      if (held.mapped && from >= start && from - start <= static_cast<uintptr_t>(held.size) &&
          static_cast<uintptr_t>(bytes) <= static_cast<uintptr_t>(held.size) - (from - start))
        return true;
    }
  }
  return false;
}

int64_t PoolRegistry::block_count(HostPool* pool) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pools_.find(pool);
  if (it == pools_.end()) return -1;
  std::lock_guard<std::mutex> pool_lock(it->second->mutex);
  return static_cast<int64_t>(it->second->blocks.size());
}

int64_t PoolRegistry::byte_count(HostPool* pool) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pools_.find(pool);
  if (it == pools_.end()) return -1;
  std::lock_guard<std::mutex> pool_lock(it->second->mutex);
  int64_t bytes = 0;
  for (const auto& [block, held] : it->second->blocks) bytes += held.size;
  return bytes;
}

int64_t PoolRegistry::pool_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(pools_.size());
}

}  // namespace rt
