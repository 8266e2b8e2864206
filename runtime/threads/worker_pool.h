// The worker pool behind the "vuvuva" extension's work puddles. Every
// queued task runs at once on a thread of its own (an idle worker, or a new
// one): the tasks of one job may wait on one another, so a fixed number of
// workers could leave a waited-for task queued forever. Workers stay for
// the next tasks until the pool shuts down.
//
// A task that ends the step (host_end_step unwinds its frames) or fails
// otherwise does not take the process down: the worker catches it and the
// pool's next wait reports the failure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host_status.h"
#include "thread_pool.h"

namespace rt {

class KernelThreads;

class WorkerPool {
 public:
  WorkerPool(PoolTaskFn task, KernelThreads& threads) : task_(task), threads_(threads) {}
  ~WorkerPool() { shut_down(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  HostStatus enqueue(void* item);
  // Returns once every queued task has finished: 0, or a failure status
  // when a task failed since the last wait.
  HostStatus wait_until_idle();
  // Lets the queued tasks finish, then ends the workers.
  void shut_down();
  bool is_shut_down() const;
  size_t worker_count() const;

 private:
  void work();

  PoolTaskFn task_;
  KernelThreads& threads_;
  mutable std::mutex mutex_;
  std::condition_variable work_arrived_;
  std::condition_variable went_idle_;
  std::deque<void*> queue_;
  size_t waiting_workers_ = 0;
  size_t running_tasks_ = 0;
  bool stopping_ = false;
  HostStatus failure_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace rt
