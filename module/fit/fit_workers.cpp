/*
 * Runs one job on the calling thread and on helper threads side by side, and keeps a scratch array
 * that is reused between calls. The workers are opened on first use and kept in the procedure
 * state until they are closed. Helpers run under the caller's floating-point control, and the
 * exception flags they raise are handed back to the caller after the wait.
 */
#include "fit/fit_workers.h"

#include <algorithm>

#include "frontend/procedure_state.h"
#include "host/pools.h"
#include "host/thread_options.h"
#include "numeric/fp_exception_report.h"

namespace {

void run_helper(void* item, void* /*worker_context*/) {
  auto* helper = static_cast<FitHelper*>(item);
  const BorrowedFpControl control(helper->fp_control);
  helper->work(helper->job);
  helper->raised_flags = control.raised();
}

// The step's workers, opened at the first call.
FitWorkers* open_fit_workers(ProcedureState* state) {
  if (state->fit_workers != nullptr) return state->fit_workers;
  auto* workers = static_cast<FitWorkers*>(
      pool_alloc(state->step_pool, step_allocation_size(1, sizeof(FitWorkers)), kPoolTested));
  if (workers == nullptr) end_step_without_memory("the fit's worker threads");
  uint8_t threads_on = 0;
  int32_t cpu_count = 0;
  read_thread_options(&threads_on, &cpu_count);
  // The calling thread works too, so 4 processors ask for 3 helpers, within the cap.
  const int32_t helpers = threads_on != 0 ? std::clamp(cpu_count - 1, 0, kMostFitHelpers) : 0;
  if (helpers > 0) {
    if (zpudi(&workers->threads, helpers, 0, &run_helper) == 0)
      workers->helper_count = helpers;
    else
      close_thread_pool(&workers->threads);  // what was opened of it
  }
  // Stored even with no helpers, so a pool that failed to open is not tried again on each call.
  state->fit_workers = workers;
  return workers;
}

}  // namespace

int32_t fit_helper_count(ProcedureState* state) { return open_fit_workers(state)->helper_count; }

// Every participant gets the same job pointer, and fewer helpers than wanted, even none, may join;
// the work function must therefore divide the job itself and finish it with the caller alone.
void share_fit_work(ProcedureState* state, void (*work)(void* job), void* job, int32_t helpers_wanted) {
  FitWorkers* workers = open_fit_workers(state);
  const int32_t helpers = std::min(helpers_wanted, fit_helper_count(state));
  WorkPuddle* puddle = helpers > 0 ? workers->threads.puddle : nullptr;
  int32_t queued = 0;
  for (; queued < helpers; ++queued) {
    FitHelper& helper = workers->helpers[queued];
    // Filled before queueing, because the helper may start at once.
    helper = FitHelper{work, job, fp_control(), 0};
    if (puddle->enqueue(puddle, &helper, 0, 0, 0) != 0) break;
  }
  work(job);
  if (queued == 0) return;
  // The wait returns once every helper has; the work cannot fail, so its
  // status tells nothing more.
  puddle->wait(puddle, nullptr);
  int raised = 0;
  // Read only after the wait, when the helpers have stored their flags.
  for (int32_t h = 0; h < queued; ++h) raised |= workers->helpers[h].raised_flags;
  raise_fp_flags(raised);
}

// Contents are not carried over when the array grows, and the result is null when the allocation
// fails; the recorded size is then 0, so a later request tries again.
double* fit_work_scratch(ProcedureState* state, int64_t doubles) {
  FitWorkers* workers = open_fit_workers(state);
  if (workers->scratch_doubles >= doubles) return workers->scratch;
  if (workers->scratch != nullptr) workers->scratch = static_cast<double*>(pool_free(state->step_pool, workers->scratch));
  workers->scratch_doubles = 0;
  workers->scratch = static_cast<double*>(
      pool_alloc(state->step_pool, step_allocation_size(static_cast<double>(doubles), sizeof(double)), kPoolTested));
  if (workers->scratch != nullptr) workers->scratch_doubles = doubles;
  return workers->scratch;
}

void close_fit_workers(ProcedureState* state) {
  FitWorkers* workers = state->fit_workers;
  if (workers == nullptr) return;
  if (workers->helper_count > 0) close_thread_pool(&workers->threads);
  workers->helper_count = 0;
  state->fit_workers = nullptr;
}
