// Memory of the design library: every record and array comes zero-filled
// from a host pool, its size checked before anything is asked of the pool.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host/pools.h"
#include "host_pool.h"

// The host's global pool: what the effect syntax and the design description
// keep for the step and beyond.
inline HostPool* design_global_pool() { return module_globals().host_vector->global_pool; }

// `count` elements of `element_bytes`, zero-filled, or null for a count of
// 0. A size above 2,147,483,647 bytes ends the step (completion code 1016)
// before the pool is asked.
inline void* allocate_cleared(HostPool* pool, double count, double element_bytes) {
  if (count <= 0) return nullptr;
  return pool_alloc(pool, step_allocation_size(count, element_bytes), kPoolZeroed);
}

template <class T>
inline T* allocate_array(HostPool* pool, double count) {
  return static_cast<T*>(allocate_cleared(pool, count, static_cast<double>(sizeof(T))));
}

// Grows a block of the global pool from `capacity` elements to
// `new_capacity`, keeping its contents; a block of capacity 0 is made anew.
inline void* grow_pool_array(void* block, int32_t capacity, int32_t new_capacity, int32_t element_bytes) {
  if (block == nullptr || capacity == 0) return allocate_cleared(design_global_pool(), new_capacity, element_bytes);
  const int32_t size = step_allocation_size(new_capacity, element_bytes);
  return host_pool_realloc(design_global_pool(), block, -1, size, kPoolRealloc);
}

// A NUL-terminated copy of `length` bytes of `text`, from `pool`.
inline char* copy_text_to_pool(HostPool* pool, const char* text, int64_t length) {
  char* copy = allocate_array<char>(pool, static_cast<double>(length) + 1);
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}
