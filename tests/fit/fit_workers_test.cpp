// The fit's workers: a piece of work runs on the calling thread and on as
// many helpers as THREADS and CPUCOUNT= allow, each helper rounding as the
// caller does and handing the floating-point conditions it raised back to
// the caller, whose watch reports them.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <thread>

#include "fit/fit_workers.h"
#include "frontend/procedure_state.h"
#include "host/host_entries.h"
#include "support/module_host.h"
#include "system_options.h"

namespace {

struct Job {
  std::thread::id caller;
  std::atomic<int32_t> runs{0};
  std::atomic<int32_t> helpers_rounding_upward{0};
};

// Every run counts itself; a helper also checks that it rounds upward as
// the caller does, and overflows.
void count_run(void* item) {
  auto& job = *static_cast<Job*>(item);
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
      state.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
      Job job;
      job.caller = std::this_thread::get_id();
      // The helpers' threads start under the caller's rounding to nearest
      // (and would keep it); the second piece runs under upward rounding.
      share_fit_work(&state, &count_run, &job, c.wanted);
      const int rounding = std::fegetround();
      std::fesetround(FE_UPWARD);
      std::feclearexcept(FE_ALL_EXCEPT);
      share_fit_work(&state, &count_run, &job, c.wanted);
      const bool overflowed = std::fetestexcept(FE_OVERFLOW) != 0;
      std::feclearexcept(FE_ALL_EXCEPT);
      std::fesetround(rounding);
      close_fit_workers(&state);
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
              state.step_pool = host_create_pool(0, 1024, kPoolKindStepFirst);
              job.caller = std::this_thread::get_id();
              helpers = fit_helper_count(&state);
              share_fit_work(&state, &count_run, &job, 3);
              close_fit_workers(&state);
            }),
            0);
  EXPECT_EQ(helpers, 0);
  EXPECT_EQ(job.runs, 1);
}

}  // namespace
