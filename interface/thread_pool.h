// The host's worker-pool extension ("vuvuva") and its work pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_services.h"

struct WorkPuddle;

// The task routine a pool runs: (task item, worker context).
using PoolTaskFn = void (*)(void* task_item, void* worker_context);

// Creation request: thirteen words, zeroed, then thread count (twice), 1, the
// task routine, two zeros and the flags 0x80000000 in the seventh word.
struct PuddleCreateRequest {
  int64_t thread_count;
  int64_t thread_count_again;
  int64_t one;
  PoolTaskFn task;
  int64_t zero4;
  int64_t zero5;
  int64_t flags;
  int64_t rest[6];
};
static_assert(sizeof(PuddleCreateRequest) == 13 * 8);

struct WorkerPoolExtension {
  void* word0;
  void* word1;
  void (*release)(WorkerPoolExtension* extension);
  void* words3to8[6];
  WorkPuddle* (*create_puddle)(WorkerPoolExtension* extension, PuddleCreateRequest* request, int64_t, int64_t);
};
static_assert(offsetof(WorkerPoolExtension, create_puddle) == 9 * 8);

// A work pool. enqueue answers 0 when the task was queued; every queued task
// runs at once on a thread of its own, so tasks may wait on one another.
// wait returns once every queued task has finished: 0, or a failure status
// when a task failed (or ended the step) since the last wait; it also sets
// the event, when one is given, with that status. finish answers 0 while the
// pool is usable. shutdown lets queued tasks finish and ends the workers;
// release ends the pool.
struct WorkPuddle {
  void* word0;
  void* word1;
  void (*release)(WorkPuddle* puddle);
  int32_t (*enqueue)(WorkPuddle* puddle, void* task_item, int64_t, int64_t, int64_t);
  void (*shutdown)(WorkPuddle* puddle, int64_t, int64_t, int64_t);
  int32_t (*finish)(WorkPuddle* puddle);
  void* word6;
  int32_t (*wait)(WorkPuddle* puddle, HostEvent* event);
};
static_assert(offsetof(WorkPuddle, wait) == 7 * 8);
