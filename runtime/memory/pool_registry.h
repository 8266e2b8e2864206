// The host's memory pools. Each pool is a HostPool record (allocate and free
// routines) followed by the host's own state; the registry owns every pool
// and can tell a pool it made from any other pointer.
//
// Every block comes back zero-filled. Freeing one block, re-sizing a block
// (old contents kept, the rest zero) and destroying a pool with all its
// blocks are supported. Pools are thread-safe: named pools are shared by the
// workers of threaded passes. Blocks of 8 MB and more are mapped for the
// system's large pages (large_array.h), the others come from the C heap;
// the large ones have their pages mapped on several threads
// while the module uses them.
//
// Refusals: a pool refuses a request when it cannot get the memory, when the
// size is negative, or when a test asked it to refuse (one pool, every pool,
// or the N-th allocation through the failure injection, which also refuses
// a new pool: create answers null). After a refusal the
// thread's last error is positive. A refused request whose flags carry the
// 0x1000 bit (blocks the module uses without a test, except 0x3002) ends the
// step with completion code 1016 when it comes from the step's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host_pool.h"

namespace rt {

class FaultInjection;
class StepControl;

class PoolRegistry {
 public:
  PoolRegistry(StepControl& step, FaultInjection& faults);
  ~PoolRegistry();
  PoolRegistry(const PoolRegistry&) = delete;
  PoolRegistry& operator=(const PoolRegistry&) = delete;

  // Makes a pool; pools made while a step runs are destroyed when it ends
  // unless the module destroys them first. Null when the failure injection
  // refuses it.
  HostPool* create(const std::string& name, int32_t kind);
  // Destroys a pool and every block in it; false for a pointer that is not a
  // live pool (nothing is touched then).
  bool destroy(HostPool* pool);
  bool is_pool(HostPool* pool) const;

  // Re-sizes a block of a pool (null block: a new block); null when refused.
  void* reallocate(HostPool* pool, void* block, int64_t new_size, int64_t flags);

  // Destroys every pool made during the step that has just ended.
  void destroy_step_pools();

  // The threads that share the mapping of the pages of the largest blocks
  // with the step's thread (THREADS and CPUCOUNT); one when unset.
  void set_thread_source(std::function<int()> source) { thread_source_ = std::move(source); }
  // Called with the size of each block of 64 MB and more before it is
  // mapped, so that memory the runtime keeps idle for later use (the work
  // files' pieces) can go back to the system first and the block takes its
  // place.
  void set_idle_memory_release(std::function<void(int64_t)> release) { idle_release_ = std::move(release); }
  // The line of the statement being processed (0: none), which the message
  // of a refusal that ends the step names.
  void set_statement_line_source(std::function<int()> source) { line_source_ = std::move(source); }

  // Whether [begin, begin + bytes) lies within one block of a live pool
  // that has a mapping of its own (a block of 8 MB or more),
  // into which pages may be moved (page_recipient.h).
  bool in_mapped_block(const void* begin, int64_t bytes) const;

  // Test controls: make one pool (or every pool) refuse allocations.
  void set_refusing(HostPool* pool, bool refusing);
  void set_refusing_all(bool refusing) { refuse_all_ = refusing; }

  // Number of live blocks of a pool, and the bytes they hold (-1 for an
  // unknown pool); for tests.
  int64_t block_count(HostPool* pool) const;
  int64_t byte_count(HostPool* pool) const;
  int64_t pool_count() const;

  struct PoolState;

 private:
  mutable std::mutex mutex_;
  StepControl& step_;
  FaultInjection& faults_;
  std::atomic<bool> refuse_all_{false};
  std::function<int()> thread_source_;
  std::function<int()> line_source_;
  std::function<void(int64_t)> idle_release_;
  std::unordered_map<HostPool*, std::unique_ptr<PoolState>> pools_;
};

}  // namespace rt
