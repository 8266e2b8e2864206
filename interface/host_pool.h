// A host memory pool as the module sees it: a record whose first word is the
// allocate routine and whose second word is the free routine. Destroying a
// pool (host_destroy_pool) frees every block in it.
#pragma once

#include <cstdint>

struct HostPool;

// allocate(pool, size, flags): a block of `size` bytes, zero-filled, or null.
using PoolAllocateFn = void* (*)(HostPool* pool, int64_t size, int64_t flags);
// free(pool, block, word, 4): returns one block to its pool.
using PoolFreeFn = void* (*)(HostPool* pool, void* block, int64_t word, int64_t mode);

struct HostPool {
  PoolAllocateFn allocate;
  PoolFreeFn free;
};
static_assert(sizeof(HostPool) == 16);

// Allocation flags in use; their meaning is the pool's. Blocks of every kind
// come back zero-filled.
enum PoolFlags : int32_t {
  kPoolPlain = 0x3004,
  kPoolZeroed = 0x3006,
  kPoolTested = 0x3002,
  kPoolLarge = 0x3000,
  kPoolMayFail = 0x2000,
  kPoolMayFail2 = 0x2002,
  kPoolMayFail4 = 0x2004,
  kPoolMayFail6 = 0x2006,
  kPoolRealloc = 0x1006,
  kPoolNamed = static_cast<int32_t>(0x80000000u),
};

// Kinds passed to host_create_pool.
enum PoolKind : int32_t {
  kPoolKindStepFirst = 0x1002,
  kPoolKindStepSecond = 0x1004,
  kPoolKindByGroup = 2,
  kPoolKindPass = 0x1006,
  kPoolKindStore = 0x1000,
};
