// The runtime's own threads, kept for the life of the process. Starting a
// thread costs its stack, its thread-local storage, its allocator arena and
// the pages of all three, first touched anew; a run that splits its work
// many times (the stretches of a data set read, every pass of a sort, the
// pages of large blocks mapped ahead) would pay that each time. A
// KeptThread instead runs its job on a thread that an earlier job has
// already ended on, parked until needed, and starts a new one only when
// none is idle: a job may start further jobs and wait for them, and every
// one of them has a thread of its own.
//
// The threads end with the process: the idle ones are woken and joined when
// the static objects go, after any job still running has finished.
#pragma once

#include <functional>
#include <vector>

namespace rt {

class KeptThread {
 public:
  KeptThread() = default;
  // Runs `job` on an idle kept thread or, when none is idle, on a new one;
  // throws std::system_error when the system refuses the new thread, as
  // std::thread does. A job must not throw.
  explicit KeptThread(std::function<void()> job);
  // Waits for the job, as join() does.
  ~KeptThread();
  KeptThread(KeptThread&& other) noexcept : worker_(other.worker_) { other.worker_ = nullptr; }
  KeptThread& operator=(KeptThread&& other) noexcept;
  KeptThread(const KeptThread&) = delete;
  KeptThread& operator=(const KeptThread&) = delete;

  bool joinable() const { return worker_ != nullptr; }
  // Waits until the job has run; its thread then waits for the next job.
  void join();

  // Runs `job` on a kept thread, as the constructor does, that goes back
  // to the idle ones by itself once the job has run, and then runs
  // `when_idle` (which must be set, and short): nobody joins it, and a
  // caller that waits for the thread to be free again hears it from
  // `when_idle`. False when the system refuses the thread or the memory
  // for it.
  static bool start_unjoined(std::function<void()> job, std::function<void()> when_idle);

  // The kept threads that exist (idle or running a job), for tests.
  static size_t kept_count();

  struct Worker;

 private:
  Worker* worker_ = nullptr;
};

// Starts `job` on a kept thread added to `threads`; false when the system
// refuses the thread or the memory for it, so that the caller goes on with
// the threads it has (or none) rather than failing.
bool start_kept_thread(std::vector<KeptThread>& threads, std::function<void()> job);

}  // namespace rt
