#include "host/fit_workers.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <new>

#include "host/pools.h"
#include "host/thread_options.h"
#include "host/fp_exception_report.h"

namespace {

// Marks the piece abandoned when the thread leaves its share by the step's
// end unwinding it, so that no other thread of the piece waits for it.
class AbandonOnUnwind {
 public:
  explicit AbandonOnUnwind(SharedFitWork& share) : share_(share), unwinding_(std::uncaught_exceptions()) {}
  ~AbandonOnUnwind() {
    if (std::uncaught_exceptions() > unwinding_) share_.abandoned.store(true, std::memory_order_release);
  }
  AbandonOnUnwind(const AbandonOnUnwind&) = delete;
  AbandonOnUnwind& operator=(const AbandonOnUnwind&) = delete;

 private:
  SharedFitWork& share_;
  int unwinding_;
};

void run_share(SharedWorkFn work, SharedFitWork& share) {
  const AbandonOnUnwind guard(share);
  work(share);
}

void run_helper(void* item, void* /*worker_context*/) {
  auto* helper = static_cast<FitHelper*>(item);
  const BorrowedFpControl control(helper->fp_control);
  run_share(helper->work, *helper->share);
  helper->raised_flags = control.raised();
}

// The step's workers, opened at the first call.
FitWorkers* open_fit_workers(FitWorkers** slot, HostPool* pool) {
  if (*slot != nullptr) return *slot;
  void* memory = pool_alloc(pool, step_allocation_size(1, sizeof(FitWorkers)), kPoolTested);
  if (memory == nullptr) end_step_without_memory("the fit's worker threads");
  auto* workers = new (memory) FitWorkers{};
  uint8_t threads_on = 0;
  int32_t cpu_count = 0;
  read_thread_options(&threads_on, &cpu_count);
  const int32_t helpers = threads_on != 0 ? std::clamp(cpu_count - 1, 0, kMostFitHelpers) : 0;
  if (helpers > 0) {
    if (zpudi(&workers->threads, helpers, 0, &run_helper) == 0)
      workers->helper_count = helpers;
    else
      close_thread_pool(&workers->threads);  // what was opened of it
  }
  *slot = workers;
  return workers;
}

}  // namespace

int32_t fit_helper_count(FitWorkers** slot, HostPool* pool) { return open_fit_workers(slot, pool)->helper_count; }

void share_fit_work(FitWorkers** slot, HostPool* pool, SharedWorkFn work, void* job, int32_t helpers_wanted) {
  FitWorkers* workers = open_fit_workers(slot, pool);
  const int32_t helpers = std::min(helpers_wanted, workers->helper_count);
  SharedFitWork& share = workers->share;
  share.job = job;
  share.abandoned.store(false, std::memory_order_relaxed);
  WorkPuddle* puddle = helpers > 0 ? workers->threads.puddle : nullptr;
  int32_t queued = 0;
  for (; queued < helpers; ++queued) {
    FitHelper& helper = workers->helpers[queued];
    helper = FitHelper{work, &share, fp_control(), 0};
    // A helper the pool refuses leaves its share to the others.
    if (puddle->enqueue(puddle, &helper, 0, 0, 0) != 0) break;
  }
  run_share(work, share);
  if (queued == 0) return;
  // The wait returns once every helper has, or ends the step when one of
  // them failed. A pool that has become unusable refuses the next piece's
  // helpers, whose shares the calling thread then takes.
  [[maybe_unused]] const int32_t usable = zpudlwt(&workers->threads);
  assert(!share.was_abandoned());
  int raised = 0;
  for (int32_t h = 0; h < queued; ++h) raised |= workers->helpers[h].raised_flags;
  raise_fp_flags(raised);
}

double* fit_work_scratch(FitWorkers** slot, HostPool* pool, int64_t doubles) {
  FitWorkers* workers = open_fit_workers(slot, pool);
  if (workers->scratch_doubles >= doubles) return workers->scratch;
  if (workers->scratch != nullptr) workers->scratch = static_cast<double*>(pool_free(pool, workers->scratch));
  workers->scratch_doubles = 0;
  workers->scratch = static_cast<double*>(
      pool_alloc(pool, step_allocation_size(static_cast<double>(doubles), sizeof(double)), kPoolTested));
  if (workers->scratch != nullptr) workers->scratch_doubles = doubles;
  return workers->scratch;
}

void close_fit_workers(FitWorkers** slot) {
  FitWorkers* workers = *slot;
  if (workers == nullptr) return;
  if (workers->helper_count > 0) close_thread_pool(&workers->threads);
  workers->helper_count = 0;
  *slot = nullptr;
}
