// The fit's workers: a piece of work runs on the calling thread and on as
// many helpers as THREADS and CPUCOUNT= allow, each helper rounding as the
// caller does and handing the floating-point conditions it raised back to
// the caller, whose watch reports them. A helper the pool refuses leaves
// its share to the others; a thread that leaves its share unfinished (the
// step ended on it) stops the others from waiting for it, and a failed
// wait of the pool ends the step.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <string>
#include <thread>

#include "host/fit_workers.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "extensions/host_extensions.h"
#include "host/service_status.h"
#include "support/module_host.h"
#include "host/system_options.h"

namespace {

struct Job {
  std::thread::id caller;
  std::atomic<int32_t> runs{0};
  std::atomic<int32_t> helpers_rounding_upward{0};
};

// Every run counts itself; a helper also checks that it rounds upward as
// the caller does, and overflows.
void count_run(SharedFitWork& share) {
  auto& job = *static_cast<Job*>(share.job);
  ++job.runs;
  if (std::this_thread::get_id() == job.caller) return;
  volatile double third = 1.0;
  third = third / 3.0;
  if (third > 1.0 / 3.0) ++job.helpers_rounding_upward;
  volatile double big = 1e300;
  big = big * big;
}

struct Case {
  bool threads;
  int32_t cpus;
  int32_t wanted;
  int32_t helpers;  // that run
};

class FitWorkersTest : public ModuleHostTest {};

TEST_F(FitWorkersTest, WorkRunsOnTheCallerAndTheHelpersTheOptionsAllow) {
  const Case cases[] = {{true, 4, 3, 3}, {true, 4, 10, 3}, {true, 1, 3, 0}, {false, 8, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " " << c.cpus << " " << c.wanted);
    host_.options().set(c.threads ? "THREADS" : "NOTHREADS", "");
    host_.options().set("CPUCOUNT", std::to_string(c.cpus));
    run_step_on_state([&](ProcedureState& state) {
      state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
      Job job;
      job.caller = std::this_thread::get_id();
      // The helpers' threads start under the caller's rounding to nearest
      // (and would keep it); the second piece runs under upward rounding.
      share_fit_work(&state.fit.fit_workers, state.ledger.step_pool, &count_run, &job, c.wanted);
      const int rounding = std::fegetround();
      std::fesetround(FE_UPWARD);
      std::feclearexcept(FE_ALL_EXCEPT);
      share_fit_work(&state.fit.fit_workers, state.ledger.step_pool, &count_run, &job, c.wanted);
      const bool overflowed = std::fetestexcept(FE_OVERFLOW) != 0;
      std::feclearexcept(FE_ALL_EXCEPT);
      std::fesetround(rounding);
      close_fit_workers(&state.fit.fit_workers);
      EXPECT_EQ(job.runs, 2 * (1 + c.helpers));
      EXPECT_EQ(job.helpers_rounding_upward, c.helpers);
      EXPECT_EQ(overflowed, c.helpers > 0);
    });
  }
}

HostExtension* no_extension(KernelServices*, const char16_t*, int64_t, int64_t) { return nullptr; }

// Without the host's worker pool the step goes on: every piece of work runs
// on the calling thread alone.
TEST_F(FitWorkersTest, WorkStaysOnTheCallerWhenThePoolCannotBeOpened) {
  host_.options().set("THREADS", "");
  host_.options().set("CPUCOUNT", "4");
  host_.kernel_services()->load_extension = &no_extension;
  Job job;
  int32_t helpers = -1;
  EXPECT_EQ(run_step_on_state([&](ProcedureState& state) {
              state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
              job.caller = std::this_thread::get_id();
              helpers = fit_helper_count(&state.fit.fit_workers, state.ledger.step_pool);
              share_fit_work(&state.fit.fit_workers, state.ledger.step_pool, &count_run, &job, 3);
              close_fit_workers(&state.fit.fit_workers);
            }),
            0);
  EXPECT_EQ(helpers, 0);
  EXPECT_EQ(job.runs, 1);
}

// The pool's own enqueue for the first helper, a refusal for the others,
// as when the system has no thread for them.
int32_t (*pool_enqueue)(WorkPuddle*, void*, int64_t, int64_t, int64_t) = nullptr;
int enqueue_calls = 0;
int32_t refuse_after_first(WorkPuddle* puddle, void* item, int64_t a, int64_t b, int64_t c) {
  return ++enqueue_calls == 1 ? pool_enqueue(puddle, item, a, b, c) : static_cast<int32_t>(rt::kStatusTaskFailed);
}

// The pool's own wait, which then answers with a failure.
int32_t (*pool_wait)(WorkPuddle*, HostEvent*) = nullptr;
int32_t fail_wait(WorkPuddle* puddle, HostEvent* event) {
  pool_wait(puddle, event);
  return static_cast<int32_t>(rt::kStatusTaskFailed);
}

// A helper that ends the step before finishing its share, while the
// calling thread waits for the helpers to finish theirs (20 s at most, so
// that a wait with no way out fails the test instead of hanging it).
struct Rendezvous {
  std::thread::id caller;
  std::atomic<bool> caller_released{false};
};
void leave_share_unfinished(SharedFitWork& share) {
  auto& rendezvous = *static_cast<Rendezvous*>(share.job);
  if (std::this_thread::get_id() != rendezvous.caller) host_end_step(kCodeSetupFailure, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!share.was_abandoned())
    if (std::chrono::steady_clock::now() > deadline) return;
  rendezvous.caller_released = true;
}

enum class Trouble { kRefusedHelper, kFailedWait, kHelperLeftItsShare };

TEST_F(FitWorkersTest, TroubleWithTheHelpersLeavesTheirSharesToTheOthersOrEndsTheStep) {
  const struct {
    Trouble trouble;
    int32_t code;        // the step's completion code
    int32_t runs;        // of count_run
    bool reaches_after;  // the statement after the shared piece
  } cases[] = {
      {Trouble::kRefusedHelper, 0, 2, true},
      {Trouble::kFailedWait, kCodeSetupFailure, 4, false},
      {Trouble::kHelperLeftItsShare, kCodeSetupFailure, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trouble));
    host_.options().set("THREADS", "");
    host_.options().set("CPUCOUNT", "4");
    enqueue_calls = 0;
    Job job;
    Rendezvous rendezvous;
    bool after = false;
    const size_t log_before = log_.size();
    EXPECT_EQ(run_step_on_state([&](ProcedureState& state) {
                state.ledger.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
                job.caller = rendezvous.caller = std::this_thread::get_id();
                ASSERT_EQ(fit_helper_count(&state.fit.fit_workers, state.ledger.step_pool), 3);
                WorkPuddle* puddle = state.fit.fit_workers->threads.puddle;
                if (c.trouble == Trouble::kRefusedHelper) {
                  pool_enqueue = puddle->enqueue;
                  puddle->enqueue = &refuse_after_first;
                }
                if (c.trouble == Trouble::kFailedWait) {
                  pool_wait = puddle->wait;
                  puddle->wait = &fail_wait;
                }
                if (c.trouble == Trouble::kHelperLeftItsShare)
                  share_fit_work(&state.fit.fit_workers, state.ledger.step_pool, &leave_share_unfinished, &rendezvous, 3);
                else
                  share_fit_work(&state.fit.fit_workers, state.ledger.step_pool, &count_run, &job, 3);
                after = true;
                close_fit_workers(&state.fit.fit_workers);
              }),
              c.code);
    EXPECT_EQ(job.runs, c.runs);
    EXPECT_EQ(after, c.reaches_after);
    EXPECT_EQ(rendezvous.caller_released.load(), c.trouble == Trouble::kHelperLeftItsShare);
    bool reported = false;
    for (size_t i = log_before; i < log_.size(); ++i) reported |= log_[i].find("zpudlwt failed") != std::string::npos;
    EXPECT_EQ(reported, c.code != 0);
    // No thread of the pool is left working on the ended step's memory.
    EXPECT_EQ(host_.extensions().live_puddles(), 0u);
  }
}

}  // namespace
