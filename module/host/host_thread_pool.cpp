// Worker threads through the host's worker-pool extension: open a pool,
// queue tasks, wait for all of them, close the pool. Failures are reported
// as internal errors and end the step with 1012, except the two open
// failures that a caller without flag bit 0 receives as 1 or 2.
#include "host/host_thread_pool.h"

#include "host/host_entries.h"
#include "host/module_globals.h"

namespace {

constexpr char16_t kWorkerPoolExtension[] = u"vuvuva";
constexpr int32_t kFailuresEndStep = 0x1;
constexpr int64_t kPuddleFlags = 0x80000000;

[[noreturn]] void fail_pool(const char* text) {
  host_internal_error(text);
  host_end_step(kCodeSetupFailure, 0);
  __builtin_unreachable();
}

// Ends the step over a pool whose tasks may still be running: the pool is
// shut down first, which lets the tasks queued so far end and its threads
// go, and is then closed, so that no thread works on the step's memory
// once the step's end frees it.
[[noreturn]] void fail_open_pool(ThreadPool* pool, const char* text) {
  close_thread_pool(pool);
  fail_pool(text);
}

// As fail_open_pool after a host request of the pool that answered with
// `status`, which is reported first.
[[noreturn]] void fail_pool_request(ThreadPool* pool, HostStatus status, const char* text) {
  host_report_status(0, status);
  fail_open_pool(pool, text);
}

}  // namespace

int32_t zpudi(ThreadPool* pool, int32_t thread_count, int32_t flags, PoolTaskFn task) {
  KernelServices* ks = module_globals().kernel_services;
  pool->extension = reinterpret_cast<WorkerPoolExtension*>(
      ks->load_extension(ks, kWorkerPoolExtension, sizeof kWorkerPoolExtension / sizeof(char16_t) - 1, 0));
  if (pool->extension == nullptr) {
    if ((flags & kFailuresEndStep) == 0) return 1;
    fail_pool("kqExtensionLoad failed in zpudi");
  }

  PuddleCreateRequest request{};
  request.thread_count = thread_count;
  request.thread_count_again = thread_count;
  request.one = 1;
  request.task = task;
  request.flags = kPuddleFlags;
  pool->puddle = pool->extension->create_puddle(pool->extension, &request, 0, 0);
  if (pool->puddle == nullptr) {
    if ((flags & kFailuresEndStep) == 0) return 2;
    fail_pool("tpdlCreate failed in zpudi");
  }
  return 0;
}

void enqueue_pool_task(ThreadPool* pool, void* task_item) {
  if (pool->puddle->enqueue(pool->puddle, task_item, 0, 0, 0) != 0) fail_open_pool(pool, "puddleEnque failed");
}

int32_t zpudlwt(ThreadPool* pool) {
  // The wait block: record A, an event request whose second word points to
  // record B, record B, and a word pointing to record A.
  struct WaitBlock {
    uint64_t record_a[4];
    uint64_t event_request[4];
    uint64_t record_b[3];
    uint64_t* record_a_pointer;
  } block{};
  block.event_request[1] = reinterpret_cast<uint64_t>(block.record_b);
  block.record_a_pointer = block.record_a;

  // A failed request is never taken for a wait: the tasks may still be
  // running, and the pool is closed (its tasks ended) before the step ends.
  const HostStatus prepared = host_module_request_149(block.record_b, block.record_a);
  if (prepared < 0) fail_pool_request(pool, prepared, "zpudlwt failed: the wait could not be prepared");
  KernelServices* ks = module_globals().kernel_services;
  HostEvent* event = ks->create_event(ks, block.event_request, 0, 0);
  if (event != nullptr && pool->puddle->wait(pool->puddle, event) == 0) {
    const HostStatus completed = host_module_request_171(0, 1, 1, &block.record_a_pointer);
    event->release(event);
    if (completed < 0) fail_pool_request(pool, completed, "zpudlwt failed: the wait could not be completed");
    return pool->puddle->finish(pool->puddle);
  }
  // The event goes before the step ends, so that a failed wait leaks nothing.
  if (event != nullptr) event->release(event);
  fail_open_pool(pool, "zpudlwt failed");
}

void close_thread_pool(ThreadPool* pool) {
  if (pool->puddle != nullptr) {
    pool->puddle->shutdown(pool->puddle, 0, 0, 0);
    pool->puddle->release(pool->puddle);
    pool->puddle = nullptr;
  }
  if (pool->extension != nullptr) pool->extension->release(pool->extension);
  pool->extension = nullptr;
}
