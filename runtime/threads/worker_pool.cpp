/*
 * Passes queued items to task_ on worker threads, with the queue, counts and flags under one mutex
 * that is let go while a task runs. enqueue() wakes or starts a worker, work() drains the queue,
 * and the last task to finish wakes wait_until_idle().
 */
#include "threads/worker_pool.h"

#include <system_error>

#include "threads/kernel_threads.h"
#include "host/log.h"
#include "host/service_status.h"
#include "host/step_control.h"

namespace rt {

HostStatus WorkerPool::enqueue(void* item) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return kStatusPoolShutDown;
  // Pushed before the test, so the size includes items that woken workers have not taken yet: with
  // 2 waiting, two items only notify and a third (3 > 2) starts a thread.
  queue_.push_back(item);
  // Each queued task must have a worker that will take it now.
  if (queue_.size() > waiting_workers_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      // The lock was held throughout, so the back is still this item.
      queue_.pop_back();
      log_line(LogClass::kError, "worker pool: no thread for a task: %s", e.what());
      return kStatusTaskFailed;
    }
  } else {
    work_arrived_.notify_one();
  }
  return kStatusOk;
}

void WorkerPool::work() {
  threads_.enter_host_thread();
  void* const context = threads_.current_instance();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++waiting_workers_;
    work_arrived_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    --waiting_workers_;
    // Reached only when stopping: items queued earlier are run first.
    if (queue_.empty()) return;
    void* item = queue_.front();
    queue_.pop_front();
    ++running_tasks_;
    lock.unlock();
    HostStatus outcome = kStatusOk;
    try {
      task_(item, context);
    } catch (const StepEnd& end) {
      log_line(LogClass::kNote, "a pool task ended the step with code %d", end.code);
      outcome = kStatusTaskFailed;
    } catch (...) {
      log_line(LogClass::kError, "a pool task failed");
      outcome = kStatusTaskFailed;
    }
    lock.lock();
    if (outcome != kStatusOk) failure_ = outcome;
    if (--running_tasks_ == 0 && queue_.empty()) went_idle_.notify_all();
  }
}

HostStatus WorkerPool::wait_until_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  went_idle_.wait(lock, [this] { return queue_.empty() && running_tasks_ == 0; });
  const HostStatus outcome = failure_;
  // Cleared so that each failure is reported to one wait.
  failure_ = kStatusOk;
  return outcome;
}

void WorkerPool::shut_down() {
  std::vector<std::thread> ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // A second call finds no workers left to join. Joining happens unlocked because workers need
    // the mutex to finish.
    ending.swap(workers_);
  }
  work_arrived_.notify_all();
  for (std::thread& worker : ending) worker.join();
}

bool WorkerPool::is_shut_down() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

size_t WorkerPool::worker_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

}  // namespace rt
