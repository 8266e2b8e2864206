// The threaded projection of the Type 3 construction: every active row q
// loses its component along a pivot row p, q -= ((p . q) / (p . p)) p.
//
// Threads are used under the system options THREADS and CPUCOUNT (at least
// two), only for designs of at least 300 columns and only for pivots with
// at least 300 active rows; each worker updates the rows of its own range,
// all read the pivot row, which none of them writes. The result is the one
// the calling thread alone would give.
#pragma once

#include <cstdint>

#include "host/host_thread_pool.h"

struct ProjectionContext {
  double tolerance;
  double squared_norm;      // of the pivot row
  const double* pivot;
  double** rows;            // the row table
  int32_t length;           // n, the row length
  int32_t* active;          // positions of the rows still active
};

struct ProjectionRange {
  int32_t first;
  int32_t end;              // exclusive
  ProjectionContext* context;
};

inline constexpr int32_t kProjectionMinimumOrder = 300;

struct ProjectionPool {
  ThreadPool threads;
  int32_t thread_count;
  int32_t minimum_order;    // designs of fewer columns are projected inline
  uint8_t force;            // 1: threads whatever the order
  uint8_t open;             // the host pool is open for this phase
  ProjectionContext context;
  const int32_t* row_flags;
  ProjectionRange* ranges;
};

// Opens the pool's workers for one orthogonalisation over `rows` (n rows
// of n); without a pool, or below the minimum order, nothing is opened and
// the projections run inline. A pool that cannot be opened gives message
// 172/600 and the work runs inline.
void open_projection(ProjectionPool* pool, double** rows, const int32_t* row_flags, int32_t n, double tolerance);
// Projects every row whose flag is not 0 against `pivot`; a row whose
// coefficient is at most the tolerance in magnitude is left alone.
void project_active_rows(ProjectionPool* pool, double** rows, const int32_t* row_flags, int32_t n,
                         const double* pivot, double squared_norm, double tolerance);
void close_projection(ProjectionPool* pool);

// The worker task: the rows of one range.
void project_rows_task(void* range, void* worker_context);
