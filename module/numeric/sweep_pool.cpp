// The one-pivot step of a sweep_matrix call, on the host's sweep service or
// shared among host worker threads.
//
// In the threaded form the calling thread tests the pivot and finishes row
// and column k (saving the old pivot row in U and the scaled one in V); the
// workers then update disjoint row ranges reading only U and V, so no lock
// is needed and the wait for all tasks separates one pivot from the next.
// Both forms run the same shared step, so their results are identical.
#include <cmath>
#include <cstdint>

#include "host/host_entries.h"
#include "host/host_thread_pool.h"
#include "host/pools.h"
#include "numeric/sweep_operator.h"
#include "sweep_pivot_step.h"

namespace {

constexpr int32_t kThreadPoolEndsStepOnFailure = 1;

HostPool* step_pool() { return module_globals().host_vector->step_pool; }

// A block of count doubles from the step pool, or null when the size does
// not fit the pool's 32-bit sizes or the pool has none.
template <class T>
T* allocate_array(int64_t count) {
  const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  if (count <= 0 || bytes > INT32_MAX) return nullptr;
  return static_cast<T*>(pool_alloc(step_pool(), static_cast<int32_t>(bytes), kPoolZeroed));
}

// Row bounds that give every worker about the same share of the packed
// triangle: worker w ends at sqrt(w + 1) s with s = sqrt(1/T) n.
void share_rows(SweepTask* tasks, int32_t workers, int32_t n) {
  const double s = std::floor(std::sqrt(1.0 / workers) * n);
  int32_t start = 0;
  for (int32_t w = 0; w < workers; ++w) {
    const int32_t end = w + 1 == workers ? n : static_cast<int32_t>(std::sqrt(w + 1.0) * s);
    tasks[w].first_row = start;
    tasks[w].end_row = end;
    tasks[w].order = n;
    start = end;
  }
}

}  // namespace

int32_t start_sweep_pool(int32_t worker_count, int32_t n, int32_t threshold, int32_t force,
                         SweepPool* pool) {
  if (threshold == 0) threshold = kSweepThreadThreshold;
  pool->order = n;
  const bool sequential = (worker_count < 2 || n < threshold) && force == 0;
  if (!sequential) {
    pool->tasks = allocate_array<SweepTask>(worker_count);
    pool->work = allocate_array<double>(2 * static_cast<int64_t>(n));
    if (pool->tasks != nullptr && pool->work != nullptr) {
      pool->sequential = 0;
      pool->worker_count = worker_count;
      share_rows(pool->tasks, worker_count, n);
      zpudi(&pool->threads, worker_count, kThreadPoolEndsStepOnFailure, &sweep_task);
      return 0;
    }
    // Without the work areas the steps go to the host's service instead.
    if (pool->tasks != nullptr) pool->tasks = static_cast<SweepTask*>(pool_free(step_pool(), pool->tasks));
    if (pool->work != nullptr) pool->work = static_cast<double*>(pool_free(step_pool(), pool->work));
  }
  pool->sequential = 1;
  pool->worker_count = 0;
  pool->work = allocate_array<double>(n);
  return 0;
}

void sweep(double* a, int32_t k, char* status, double tolerance, SweepPool* pool) {
  const int32_t n = pool->order;
  if (pool->sequential) {
    host_sweep_pivot(a, k, n, status, pool->work, tolerance);
    host_module_request_211();
    return;
  }
  if (k < 0 || k >= n) {
    host_internal_error("sweep: invalid k: %i", k);
    return;
  }
  double* u = pool->work;
  double* v = pool->work + n;
  if (!sweep_pivot_begin(a, k, n, status, tolerance, u, v)) return;
  for (int32_t w = 0; w < pool->worker_count; ++w) {
    SweepTask& task = pool->tasks[w];
    task.pivot = k;
    task.matrix = a;
    task.u = u;
    task.v = v;
    enqueue_pool_task(&pool->threads, &task);
  }
  zpudlwt(&pool->threads);
  host_module_request_211();
}

void sweep_task(void* task_item, void* /*worker_context*/) {
  const SweepTask& task = *static_cast<const SweepTask*>(task_item);
  sweep_pivot_rows(task.matrix, task.pivot, task.first_row, task.end_row, task.u, task.v);
}

void stop_sweep_pool(SweepPool* pool) {
  if (!pool->sequential) close_thread_pool(&pool->threads);
  if (pool->tasks != nullptr) pool->tasks = static_cast<SweepTask*>(pool_free(step_pool(), pool->tasks));
  if (pool->work != nullptr) pool->work = static_cast<double*>(pool_free(step_pool(), pool->work));
}
