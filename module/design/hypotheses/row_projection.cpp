/*
 * Removes from each active row its component along a pivot row, either inline or split over worker
 * threads. open_projection allocates the shared arrays and starts the workers; each
 * project_active_rows call then puts one pivot into the shared context, lists the active rows and
 * hands out ranges of that list; close_projection releases it all.
 */
#include "design/hypotheses/row_projection.h"

#include <cmath>

#include "design/design_memory.h"
#include "design/design_messages.h"
#include "host/host_entries.h"
#include "numeric/vector_kernels.h"

namespace {

HostPool* step_pool() { return module_globals().host_vector->step_pool; }

// Rows of a pivot at or above which the projection goes to the workers.
constexpr int32_t kThreadedRowCount = 300;

// squared_norm is the pivot's dot product with itself and must not be zero. For pivot (1, 1) and q
// (3, 1), c = 4 / 2 = 2 and q becomes (1, -1).
void project_row(double* q, const double* pivot, int32_t n, double squared_norm, double tolerance) {
  const double c = dot_product(pivot, q, n) / squared_norm;
  if (std::fabs(c) > tolerance) scaled_add(q, q, pivot, n, -c);
}

void project_range(const ProjectionContext& context, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i)
    project_row(context.rows[context.active[i]], context.pivot, context.length, context.squared_norm,
                context.tolerance);
}

}  // namespace

void open_projection(ProjectionPool* pool, double** rows, const int32_t* row_flags, int32_t n, double tolerance) {
  if (pool == nullptr || (n < pool->minimum_order && pool->force == 0)) return;
  pool->ranges = allocate_array<ProjectionRange>(step_pool(), pool->thread_count);
  pool->context.active = allocate_array<int32_t>(step_pool(), n);
  pool->context.tolerance = tolerance;
  pool->context.rows = rows;
  pool->context.length = n;
  pool->row_flags = row_flags;
  if (zpudi(&pool->threads, pool->thread_count, 0, &project_rows_task) != 0) {
    host_write_message(kCatalogueDesignData, kMsgThreadPoolNotOpened);
    // open is still 0 here, so this frees the arrays without closing the thread pool, and later
    // projections take the inline branch.
    close_projection(pool);
    return;
  }
  for (int32_t h = 0; h < pool->thread_count; ++h) pool->ranges[h].context = &pool->context;
  pool->open = 1;
}

// A pivot that lies in the row table must have its flag cleared before the call: projected on
// itself it gets c = 1 and would be wiped out while other rows still need it.
void project_active_rows(ProjectionPool* pool, double** rows, const int32_t* row_flags, int32_t n,
                         const double* pivot, double squared_norm, double tolerance) {
  if (pool == nullptr || pool->open == 0) {
    for (int32_t q = 0; q < n; ++q)
      if (row_flags[q] != 0) project_row(rows[q], pivot, n, squared_norm, tolerance);
    return;
  }
  ProjectionContext& context = pool->context;
  context.pivot = pivot;
  context.squared_norm = squared_norm;
  int32_t active = 0;
  for (int32_t q = 0; q < n; ++q)
    if (row_flags[q] != 0) context.active[active++] = q;
  if (active < kThreadedRowCount) {
    project_range(context, 0, active);
    return;
  }
  // The last range takes the remainder of the division: 310 rows over 4 threads give three ranges
  // of 77 and one of 79.
  const int32_t per = active / pool->thread_count;
  for (int32_t h = 0; h < pool->thread_count; ++h) {
    pool->ranges[h].first = h * per;
    pool->ranges[h].end = h == pool->thread_count - 1 ? active : (h + 1) * per;
    enqueue_pool_task(&pool->threads, &pool->ranges[h]);
  }
  // The context and the ranges are overwritten for the next pivot, so no task may still be running
  // when this function returns.
  zpudlwt(&pool->threads);
}

void close_projection(ProjectionPool* pool) {
  if (pool == nullptr) return;
  // The workers go first, because their tasks read the arrays freed below.
  if (pool->open != 0) close_thread_pool(&pool->threads);
  pool->open = 0;
  if (pool->context.active != nullptr)
    pool->context.active = static_cast<int32_t*>(pool_free(step_pool(), pool->context.active));
  if (pool->ranges != nullptr) pool->ranges = static_cast<ProjectionRange*>(pool_free(step_pool(), pool->ranges));
}

void project_rows_task(void* range, void* /*worker_context*/) {
  const auto& r = *static_cast<const ProjectionRange*>(range);
  project_range(*r.context, r.first, r.end);
}
