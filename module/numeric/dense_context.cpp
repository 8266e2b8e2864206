// The dense engine's context, its options and its worker pool, and the way
// an operation runs its tasks on the workers.
//
// An operation divides its work into T' tasks. Tasks 0 .. T'-2 go to the
// pool's threads, the calling thread runs the last one itself, and the
// tasks coordinate through counters (dense_blocks.h): a task may wait for a
// block another task publishes, so all T' run at once (the host's pool
// runs every queued task on a thread of its own). A context without a pool
// runs every operation on the calling thread alone: its results are the
// same (dense_engine.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "host/atomic_routines.h"
#include "host/host_thread_pool.h"
#include "host/module_globals.h"
#include "host/pools.h"
#include "numeric/dense_blocks.h"
#include "host/fp_exception_report.h"

namespace {

constexpr double kDefaultPivotTolerance = 1.053671212772351e-08;  // the double of bits 0x3E46A09E667F3BCE
constexpr int32_t kLastOption = 29;
// A spinning wait yields its processor after this many looks at a counter,
// so that a busy machine runs the thread it waits for.
constexpr int32_t kSpinsBeforeYield = 256;

// The integer options: the field each sets and the values it accepts.
struct OptionRule {
  int32_t DenseContext::*field;
  int32_t lowest;
  int32_t highest;
};
constexpr int32_t kAny = INT32_MAX;
constexpr OptionRule kNoField{nullptr, 0, 0};

OptionRule option_rule(int32_t type) {
  switch (type) {
    case 1: return {&DenseContext::setting_1, 0, 7};
    case 2: return {&DenseContext::setting_2, 0, 1};
    case 3: return {&DenseContext::setting_3, 0, 1};
    case 4: return {&DenseContext::setting_4, 0, 1};
    case 5: return {&DenseContext::setting_5, 0, kAny};
    case 6: return {&DenseContext::setting_6, 1, kAny};
    case 7: return {&DenseContext::setting_7, -1, 4};
    case 8: return {&DenseContext::strict_pivots, 0, 1};
    case 9: return {&DenseContext::setting_9, 0, 1};
    case 14: return {&DenseContext::setting_14, 0, 1};
    case 15: return {&DenseContext::setting_15, 0, 1};
    case 16: return {&DenseContext::setting_16, 0, kAny};
    case 17: return {&DenseContext::setting_17, 1, kAny};
    case 18: return {&DenseContext::setting_18, 1, kAny};
    case 19: return {&DenseContext::setting_19, 0, 2};
    case 23: return {&DenseContext::factor_schedule, 0, 1};
    case 26: return {&DenseContext::setting_26, 1, kAny};
    default: return kNoField;
  }
}

// The host's core count ("host.cpucorecount"), or 1 when it has none.
int32_t host_core_limit() {
  KernelServices* ks = module_globals().kernel_services;
  if (ks == nullptr || ks->name_value_get == nullptr || ks->debug_switch == nullptr) return 1;
  static constexpr char16_t kName[] = u"host.cpucorecount";
  constexpr int64_t kLength = sizeof kName / sizeof kName[0] - 1;
  if (ks->debug_switch(ks, kName, kLength) == 0) return 1;
  int64_t value = 0;
  int64_t size = sizeof value;
  if (ks->name_value_get(ks, kName, kLength, kNameValueInteger, &value, &size) < 0 || value < 1) return 1;
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

}  // namespace

// The pool of an operation's helpers: the host's worker pool and the job
// the next operation hands it.
struct DenseJob {
  DenseWorkerFn routine;
  char* tasks;               // the task records, task_bytes apart
  size_t task_bytes;
  int64_t claim_counter;     // the tasks started so far
};

struct DenseWorkerPool {
  ThreadPool threads;
  int32_t thread_count;      // T: T - 1 threads serve, the caller is the T-th
  DenseJob job;
};

namespace {

void run_task(DenseWorkerFn routine, DenseTaskHeader* task) {
  const BorrowedFpControl control(task->fp_control);
  task->status = routine(task);
  task->raised_flags = control.raised();
}

// The pool's task routine: each task that starts takes the next task record.
void run_dense_job(void* item, void* /*worker_context*/) {
  auto* job = static_cast<DenseJob*>(item);
  const int64_t k = atomic_add(&job->claim_counter, 1);
  run_task(job->routine, reinterpret_cast<DenseTaskHeader*>(job->tasks + (k - 1) * job->task_bytes));
}

}  // namespace

DenseContext* create_dense_context(HostPool* allocator, HostPool* journal, int32_t* status) {
  if (allocator == nullptr) {
    *status = kDenseInvalid;
    return nullptr;
  }
  auto* c = static_cast<DenseContext*>(pool_alloc(allocator, sizeof(DenseContext), kPoolMayFail6));
  if (c == nullptr) {
    *status = kDenseNoMemory;
    return nullptr;
  }
  std::memset(c, 0, sizeof *c);
  c->allocator = allocator;
  c->journal = journal;
  c->setting_1 = 1;
  c->setting_7 = -1;
  c->thread_count = 1;
  c->setting_6 = 1;
  c->setting_15 = 1;
  c->pivot_tolerance = kDefaultPivotTolerance;
  c->setting_16 = 64;
  c->setting_17 = 4;
  c->setting_18 = 16;
  c->factor_schedule = 1;
  c->setting_24 = -1;
  c->setting_26 = 1;
  *status = kDenseSuccess;
  return c;
}

void destroy_dense_context(DenseContext** context) {
  if (*context == nullptr) return;
  stop_dense_workers(*context);
  pool_free((*context)->allocator, *context);
  *context = nullptr;
}

int32_t set_dense_option(DenseContext* context, int32_t type, int32_t value) {
  if (type < 0 || type > kLastOption) return kDenseInvalid;
  switch (type) {
    case 0:
      if (value < 0) return kDenseInvalid;
      context->thread_count = std::min(std::max(value, 1), host_core_limit());
      return kDenseSuccess;
    case 24:
      if (value == 0) return kDenseInvalid;
      context->setting_24 = value;
      return kDenseSuccess;
    case 29:
      if (value != 0 && value != 1) return kDenseInvalid;
      context->delegation = value == 1 && context->delegate != nullptr ? 1 : 0;
      return value == 1 && context->delegate == nullptr ? kDenseNoDelegate : kDenseSuccess;
    default: break;
  }
  const OptionRule rule = option_rule(type);
  if (rule.field == nullptr) return kDenseSuccess;  // a type that changes nothing
  if (value < rule.lowest || (rule.highest != kAny && value > rule.highest)) return kDenseInvalid;
  context->*rule.field = value;
  return kDenseSuccess;
}

int32_t start_dense_workers(DenseContext* context) {
  const int32_t t = context->thread_count;
  if (t <= 1 || context->worker_pool != nullptr) return 0;
  auto* pool = static_cast<DenseWorkerPool*>(dense_allocate(context, sizeof(DenseWorkerPool)));
  if (pool == nullptr) return 1;
  std::memset(pool, 0, sizeof *pool);
  if (zpudi(&pool->threads, t - 1, 0, &run_dense_job) != 0) {
    close_thread_pool(&pool->threads);
    dense_free(context, pool);
    return 1;
  }
  pool->thread_count = t;
  context->worker_pool = pool;
  return 0;
}

void stop_dense_workers(DenseContext* context) {
  DenseWorkerPool* pool = context->worker_pool;
  if (pool == nullptr) return;
  close_thread_pool(&pool->threads);
  dense_free(context, pool);
  context->worker_pool = nullptr;
}

int32_t dense_thread_count(const DenseContext* context, int32_t wanted) {
  const DenseWorkerPool* pool = context->worker_pool;
  if (pool == nullptr) return 1;
  return std::max(1, std::min({wanted, context->thread_count, pool->thread_count}));
}

int32_t run_dense_tasks(DenseContext* context, int32_t threads, DenseWorkerFn worker, void* tasks, size_t task_bytes,
                        int64_t* abandon) {
  auto* base = static_cast<char*>(tasks);
  auto header = [&](int32_t i) { return reinterpret_cast<DenseTaskHeader*>(base + i * task_bytes); };
  const BlasRoutines* routines = &blas();
  const unsigned control = fp_control();
  for (int32_t i = 0; i < threads; ++i) *header(i) = DenseTaskHeader{i, threads, routines, control, 0, 0};
  DenseWorkerPool* pool = context->worker_pool;
  WorkPuddle* puddle = threads > 1 ? pool->threads.puddle : nullptr;
  int32_t queued = 0;
  if (puddle != nullptr) {
    pool->job = DenseJob{worker, base, task_bytes, 0};
    while (queued < threads - 1 && puddle->enqueue(puddle, &pool->job, 0, 0, 0) == 0) ++queued;
  }
  int32_t result = kDenseSuccess;
  if (queued == threads - 1) {
    run_task(worker, header(threads - 1));
  } else {
    // The tasks wait on one another: with one of them missing the others
    // are told to give up instead of waiting for ever.
    raise_counter(abandon, kAbandonMark);
    result = kDenseJoinFailed;
  }
  if (queued > 0 && (puddle->wait(puddle, nullptr) != 0 || puddle->finish(puddle) != 0)) result = kDenseJoinFailed;
  int raised = 0;
  for (int32_t i = 0; i < threads; ++i) raised |= header(i)->raised_flags;
  raise_fp_flags(raised);
  return result;
}

void raise_counter(int64_t* counter, int64_t by) { atomic_add(counter, by); }

int64_t read_counter(const int64_t* counter) { return __atomic_load_n(counter, __ATOMIC_ACQUIRE); }

bool wait_for_counter(const int64_t* counter, int64_t value, const int64_t* abandon) {
  for (int32_t spins = 0; read_counter(counter) < value; ++spins) {
    if (read_counter(abandon) >= kAbandonMark) return false;
    if (spins >= kSpinsBeforeYield) {
      std::this_thread::yield();
      spins = 0;
    }
  }
  return true;
}

void* dense_allocate(const DenseContext* context, int64_t bytes) {
  if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
  return pool_alloc(context->allocator, static_cast<int32_t>(bytes), kPoolMayFail6);
}

void dense_free(const DenseContext* context, void* block) {
  if (block != nullptr) pool_free(context->allocator, block);
}
