// Worker threads through the host's pool: tasks that wait on one another,
// repeated queue-and-wait rounds, a task that ends the step, and the open
// failures.
#include <atomic>
#include <chrono>
#include <thread>

#include "host/host_entries.h"
#include "host/host_thread_pool.h"
#include "extensions/host_extensions.h"
#include "host/service_status.h"
#include "support/module_host.h"

namespace {

// A round of tasks that each wait until all of them have started: with
// fewer threads than tasks the round could only finish if every queued task
// runs at once.
struct Rendezvous {
  int64_t expected = 0;
  std::atomic<int64_t> arrived{0};
  std::atomic<int64_t> finished{0};
  std::atomic<int64_t> gave_up{0};
};

void meet_the_others(void* item, void*) {
  auto* rendezvous = static_cast<Rendezvous*>(item);
  ++rendezvous->arrived;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rendezvous->arrived.load() < rendezvous->expected) {
    if (std::chrono::steady_clock::now() > deadline) {
      ++rendezvous->gave_up;
      return;
    }
    std::this_thread::yield();
  }
  ++rendezvous->finished;
}

class HostThreadPoolTest : public ModuleHostTest {};

TEST_F(HostThreadPoolTest, TasksThatWaitOnEachOtherFinishRoundAfterRound) {
  ThreadPool pool{};
  Rendezvous rounds[3];
  const int32_t code = run_step([&] {
    ASSERT_EQ(zpudi(&pool, 2, 1, &meet_the_others), 0);
    for (Rendezvous& round : rounds) {
      round.expected = 6;
      for (int i = 0; i < 6; ++i) enqueue_pool_task(&pool, &round);
      EXPECT_EQ(zpudlwt(&pool), 0);
      // The wait returns only after every task of the round has finished.
      EXPECT_EQ(round.finished.load(), 6);
    }
    close_thread_pool(&pool);
  });
  EXPECT_EQ(code, 0);
  for (const Rendezvous& round : rounds) EXPECT_EQ(round.gave_up.load(), 0);
  EXPECT_EQ(host_.extensions().live_puddles(), 0u);
  EXPECT_EQ(host_.extensions().live_extensions(), 0u);
}

std::atomic<int> tasks_done{0};
void end_the_step(void*, void*) { host_end_step(kCodeSetupFailure, 0); }
void count_task(void*, void*) { ++tasks_done; }

TEST_F(HostThreadPoolTest, ATaskThatEndsTheStepMakesTheWaitFailAndTheStepEndWith1012) {
  static std::thread::id handler_thread;
  static int handler_calls;
  handler_calls = 0;
  tasks_done = 0;
  ThreadPool pool{};
  ThreadPool counting{};
  bool after_wait = false;
  const int32_t code = run_step([&] {
    EXPECT_GE(host_set_termination_handler([] {
      ++handler_calls;
      handler_thread = std::this_thread::get_id();
    }), 0);
    ASSERT_EQ(zpudi(&pool, 2, 1, &end_the_step), 0);
    enqueue_pool_task(&pool, nullptr);
    zpudlwt(&pool);
    after_wait = true;
  });
  EXPECT_EQ(code, kCodeSetupFailure);
  EXPECT_FALSE(after_wait);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(handler_thread, std::this_thread::get_id());
  bool reported = false;
  for (const std::string& line : log_) reported |= line.find("zpudlwt failed") != std::string::npos;
  EXPECT_TRUE(reported);

  // The pool still works in the next step, then closes.
  EXPECT_EQ(run_step([&] {
              ASSERT_EQ(zpudi(&counting, 1, 1, &count_task), 0);
              enqueue_pool_task(&counting, nullptr);
              enqueue_pool_task(&counting, nullptr);
              EXPECT_EQ(zpudlwt(&counting), 0);
              close_thread_pool(&counting);
              close_thread_pool(&pool);
            }),
            0);
  EXPECT_EQ(tasks_done.load(), 2);
  EXPECT_EQ(host_.extensions().live_puddles(), 0u);
}

// A task that is still running well after it was queued.
std::atomic<bool> slow_task_ended{false};
void slow_task(void*, void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  slow_task_ended = true;
}

// The pool's own enqueue for the first task, a refusal for the next, as when
// the system has no thread for it.
int32_t (*pool_enqueue)(WorkPuddle*, void*, int64_t, int64_t, int64_t) = nullptr;
int32_t refuse_second_task(WorkPuddle* puddle, void* item, int64_t a, int64_t b, int64_t c) {
  static int calls = 0;
  return ++calls == 1 ? pool_enqueue(puddle, item, a, b, c) : static_cast<int32_t>(rt::kStatusTaskFailed);
}

TEST_F(HostThreadPoolTest, ARefusedTaskEndsTheStepOnlyOnceTheTasksQueuedBeforeItHaveEnded) {
  ThreadPool pool{};
  const int32_t code = run_step([&] {
    ASSERT_EQ(zpudi(&pool, 2, 1, &slow_task), 0);
    pool_enqueue = pool.puddle->enqueue;
    pool.puddle->enqueue = &refuse_second_task;
    enqueue_pool_task(&pool, nullptr);
    enqueue_pool_task(&pool, nullptr);
  });
  EXPECT_EQ(code, kCodeSetupFailure);
  // No thread of the pool is left working on the ended step's memory.
  EXPECT_TRUE(slow_task_ended.load());
  EXPECT_EQ(host_.extensions().live_puddles(), 0u);
  EXPECT_EQ(host_.extensions().live_extensions(), 0u);
}

HostStatus request_failing(void*, void*) { return rt::kStatusTaskFailed; }
HostStatus completion_failing(int64_t, int32_t, int32_t, void*) { return rt::kStatusTaskFailed; }

// A host request of the wait that fails, before the wait (149) or after it
// (171), is never taken for a finished wait: the step ends with 1012 and
// the reason, once the queued task has ended, and the pool is closed.
TEST_F(HostThreadPoolTest, AFailedRequestOfTheWaitEndsTheStepOnceTheTasksHaveEnded) {
  struct Case {
    const char* reason;
    void (*install)(rt::ServiceTables&);
  };
  const Case cases[] = {
      {"the wait could not be prepared",
       [](rt::ServiceTables& t) { t.install<host_service::host_module_request_149>(&request_failing); }},
      {"the wait could not be completed",
       [](rt::ServiceTables& t) { t.install<host_service::host_module_request_171>(&completion_failing); }},
  };
  rt::ServiceTables& tables = host_.tables();
  auto* const prepare = tables.installed<host_service::host_module_request_149>();
  auto* const complete = tables.installed<host_service::host_module_request_171>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    tables.install<host_service::host_module_request_149>(prepare);
    tables.install<host_service::host_module_request_171>(complete);
    c.install(tables);
    slow_task_ended = false;
    ThreadPool pool{};
    bool after_wait = false;
    const int32_t code = run_step([&] {
      ASSERT_EQ(zpudi(&pool, 2, 1, &slow_task), 0);
      enqueue_pool_task(&pool, nullptr);
      static_cast<void>(zpudlwt(&pool));
      after_wait = true;
    });
    EXPECT_EQ(code, kCodeSetupFailure);
    EXPECT_FALSE(after_wait);
    EXPECT_TRUE(slow_task_ended.load());
    EXPECT_EQ(host_.extensions().live_puddles(), 0u);
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_.back().find(std::string("zpudlwt failed: ") + c.reason), std::string::npos) << log_.back();
  }
}

HostExtension* no_extension(KernelServices*, const char16_t*, int64_t, int64_t) { return nullptr; }

TEST_F(HostThreadPoolTest, OpenFailuresAnswerOneOrTwoUnderFlagsZeroAndEndTheStepUnderFlagsOne) {
  auto* untouched = reinterpret_cast<WorkPuddle*>(0x1234);
  ThreadPool pool{nullptr, untouched};
  int32_t result = -1;
  EXPECT_EQ(run_step([&] {
              // No thread count: the extension loads but makes no pool.
              result = zpudi(&pool, 0, 0, &count_task);
            }),
            0);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(pool.puddle, nullptr);
  close_thread_pool(&pool);

  host_.kernel_services()->load_extension = &no_extension;
  pool = ThreadPool{nullptr, untouched};
  EXPECT_EQ(run_step([&] { result = zpudi(&pool, 2, 0, &count_task); }), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pool.puddle, untouched);

  EXPECT_EQ(run_step([&] { zpudi(&pool, 2, 1, &count_task); }), kCodeSetupFailure);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("kqExtensionLoad failed in zpudi"), std::string::npos);
}

TEST_F(HostThreadPoolTest, ClosingAnEmptyRecordDoesNothing) {
  ThreadPool pool{};
  EXPECT_EQ(run_step([&] { close_thread_pool(&pool); }), 0);
  EXPECT_EQ(pool.extension, nullptr);
  EXPECT_EQ(pool.puddle, nullptr);
}

}  // namespace
