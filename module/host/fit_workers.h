// The fit's worker threads: the calling thread and up to CPUCOUNT - 1
// helpers from the host's worker pool (none under NOTHREADS or CPUCOUNT=1)
// share one piece of work. The pool opens at the step's first shared
// piece, so that its threads start once and serve every evaluation of
// every fit of the step, and closes when the step ends.
//
// The work shares itself out (a counter of the chunks claimed): a helper
// that cannot be had leaves its share to the others, and the result never
// depends on which thread did what. Shared work calls neither the host nor
// anything that may end the step, so that a thread waiting for another's
// share is not left waiting; should a thread leave its share unfinished all
// the same (the step ended on it), the piece is marked abandoned, a thread
// waiting for another's share stops waiting and returns, and the pool's
// wait, failing, ends the step (1012, the pool closed first).
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host_thread_pool.h"
#include "host_pool.h"

// The most helpers a piece of work is shared with.
inline constexpr int32_t kMostFitHelpers = 63;

// One piece of shared work as every thread of it sees it.
struct SharedFitWork {
  void* job;
  // Set when a thread of the piece left it without finishing its share.
  std::atomic<bool> abandoned;

  bool was_abandoned() const { return abandoned.load(std::memory_order_acquire); }
};
using SharedWorkFn = void (*)(SharedFitWork& share);

struct FitHelper {
  SharedWorkFn work;
  SharedFitWork* share;
  unsigned fp_control;  // the calling thread's, which the helper computes under
  int raised_flags;     // the floating-point flags its share raised
};

struct FitWorkers {
  ThreadPool threads;
  int32_t helper_count;  // 0: the calling thread works alone
  FitHelper helpers[kMostFitHelpers];
  SharedFitWork share;   // the piece being shared
  // Scratch that the shared work keeps between evaluations (step pool).
  double* scratch;
  int64_t scratch_doubles;
};

// A step keeps its workers in one pointer, `*workers`, null until the
// first call below opens them from the step pool `pool`.

// The helpers the step's workers have (opening them at the first call; a
// step pool that cannot hold their record ends the step).
int32_t fit_helper_count(FitWorkers** workers, HostPool* pool);

// Runs work(share) on the calling thread and on up to `helpers_wanted`
// helpers at once, share.job being `job`, and returns when every one of
// them has returned. The floating-point flags the helpers raised are raised
// on the calling thread (its watch reports them). A failed wait of the
// pool ends the step.
void share_fit_work(FitWorkers** workers, HostPool* pool, SharedWorkFn work, void* job, int32_t helpers_wanted);

// The helpers wanted for work of `items` that the threads claim one at a
// time: one fewer than the items (none for one item or none), at most
// kMostFitHelpers; share_fit_work takes fewer where the step has fewer.
inline int32_t helpers_for_items(int64_t items) {
  return static_cast<int32_t>(items <= 1 ? 0 : items - 1 < kMostFitHelpers ? items - 1 : kMostFitHelpers);
}

// `doubles` of scratch for the shared work, kept from one call to the next
// (its contents are the caller's); null when the step pool refuses it.
double* fit_work_scratch(FitWorkers** workers, HostPool* pool, int64_t doubles);

// Ends the helpers and clears `*workers`; the step's end calls it.
void close_fit_workers(FitWorkers** workers);
