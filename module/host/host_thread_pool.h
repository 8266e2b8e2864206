// Worker threads through the host's worker-pool extension.
#pragma once

#include <cstdint>

#include "thread_pool.h"

struct ThreadPool {
  WorkerPoolExtension* extension;
  WorkPuddle* puddle;
};

// Opens a pool of `thread_count` workers running `task`. Returns 0, or with
// bit 0 of flags clear 1 (extension missing) or 2 (pool not created); with
// bit 0 set those failures end the step with 1012.
int32_t zpudi(ThreadPool* pool, int32_t thread_count, int32_t flags, PoolTaskFn task);
void enqueue_pool_task(ThreadPool* pool, void* task_item);
// Waits until every queued task has finished.
int32_t zpudlwt(ThreadPool* pool);
void close_thread_pool(ThreadPool* pool);
