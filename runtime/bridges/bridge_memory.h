// The memory of the bridges built into the runtime: every array a bridge
// works in comes from a host pool that the bridge makes for the work at
// hand and destroys when it is done, so the pools' size checks, their
// accounting and the failure injection cover the bridges as they cover the
// module. A refused block throws std::bad_alloc out of the container that
// asked for it; the bridge's operation catches it at its boundary and ends
// its work with a message, never letting it reach the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "host_pool.h"

namespace rt {

class PoolRegistry;

// A pool of the host's registry, destroyed with the object. `pool()` is
// null when the registry refused to make it.
class BridgePool {
 public:
  BridgePool(PoolRegistry& registry, const char* name);
  ~BridgePool();
  BridgePool(const BridgePool&) = delete;
  BridgePool& operator=(const BridgePool&) = delete;

  HostPool* pool() const { return pool_; }

 private:
  PoolRegistry& registry_;
  HostPool* pool_;
};

// A standard allocator over a host pool. The blocks come back zero-filled.
template <class T>
class PoolAllocator {
 public:
  using value_type = T;

  explicit PoolAllocator(HostPool* pool) : pool_(pool) {}
  template <class U>
  PoolAllocator(const PoolAllocator<U>& other) : pool_(other.pool()) {}

  T* allocate(size_t count) {
    // The size is checked before the pool sees it: a count whose bytes do
    // not fit in a block size is refused like memory that ran out.
    if (pool_ == nullptr || count > static_cast<size_t>(std::numeric_limits<int64_t>::max()) / sizeof(T))
      throw std::bad_alloc();
    void* block = pool_->allocate(pool_, static_cast<int64_t>(count * sizeof(T)), kPoolTested);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { pool_->free(pool_, block, 0, kPoolFreeMode); }

  HostPool* pool() const { return pool_; }
  friend bool operator==(const PoolAllocator& a, const PoolAllocator& b) { return a.pool_ == b.pool_; }

 private:
  // The mode word of a pool's free routine that returns one block.
  static constexpr int64_t kPoolFreeMode = 4;
  HostPool* pool_;
};

template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;

}  // namespace rt
