#include "threads/task_queue.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

namespace rt {

TaskQueue::TaskQueue(Shape shape) : shape_(shape) {
  const std::lock_guard<std::mutex> lock(mutex_);
  helpers_.reserve(static_cast<size_t>(std::max(shape.helpers, 0)));
  for (int i = 0; i < shape.helpers; ++i) {
    // A system out of threads leaves fewer helpers (none: the tasks run
    // inside add()) rather than a half-made queue that could not be ended.
    if (!start_helper()) break;
  }
}

TaskQueue::~TaskQueue() { close(); }

bool TaskQueue::start_helper() {
  if (!start_kept_thread(helpers_, [this] { serve(); })) return false;
  ++starting_helpers_;
  return true;
}

bool TaskQueue::add(std::function<bool()> task) {
  auto batch = std::make_shared<Batch>();
  batch->task = [single = std::move(task)](size_t) { return single(); };
  batch->count = 1;
  return add_batch(std::move(batch));
}

bool TaskQueue::add_numbered(size_t count, std::function<bool(size_t)> task) {
  // A queue that gives each task a thread takes them one at a time.
  assert(!shape_.helper_per_task);
  if (count == 0) return !closed();
  auto batch = std::make_shared<Batch>();
  batch->task = std::move(task);
  batch->count = count;
  return add_batch(std::move(batch));
}

void TaskQueue::run_here(Batch& batch) {
  for (; batch.next < batch.count; ++batch.next) {
    bool ran = false;
    try {
      ran = batch.task(batch.next);
    } catch (const std::bad_alloc&) {
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!ran) failed_ = true;
    // A task stopped the queue: the rest are dropped, as a helper would.
    if (closed_) return;
  }
}

bool TaskQueue::add_batch(std::shared_ptr<Batch> batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return false;
  if (helpers_.empty() && !shape_.helper_per_task) {
    lock.unlock();
    run_here(*batch);
    return true;
  }
  if (shape_.most_waiting > 0)
    task_taken_.wait(lock, [this] { return closed_ || waiting_tasks_ < shape_.most_waiting; });
  if (closed_) return false;
  const size_t count = batch->count;
  queue_.push_back(std::move(batch));
  waiting_tasks_ += count;
  if (shape_.helper_per_task) {
    while (waiting_tasks_ > idle_helpers_ + starting_helpers_) {
      if (start_helper()) continue;
      // A task without a thread of its own could wait for ever on one
      // that waits for it: it is not queued. Only single tasks come this
      // way, so the last one added is still untaken at the back.
      queue_.pop_back();
      waiting_tasks_ -= count;
      return false;
    }
  }
  if (count == 1) {
    task_arrived_.notify_one();
  } else {
    task_arrived_.notify_all();
  }
  return true;
}

bool TaskQueue::take(Taken* taken) {
  if (queue_.empty()) return false;
  Batch& batch = *queue_.front();
  taken->task = &batch.task;
  taken->index = batch.next++;
  taken->batch = queue_.front();
  if (batch.next == batch.count) queue_.pop_front();
  --waiting_tasks_;
  ++running_tasks_;
  if (shape_.most_waiting > 0) task_taken_.notify_one();
  return true;
}

void TaskQueue::run(Taken& taken, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  bool ran = false;
  try {
    ran = (*taken.task)(taken.index);
  } catch (const std::bad_alloc&) {
  }
  // What the task holds is let go before a waiter hears it finished.
  taken.batch.reset();
  lock.lock();
  if (!ran) failed_ = true;
  if (--running_tasks_ == 0 && waiting_tasks_ == 0) went_idle_.notify_all();
}

void TaskQueue::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  --starting_helpers_;
  for (;;) {
    Taken taken;
    if (take(&taken)) {
      run(taken, lock);
      continue;
    }
    if (closed_) return;
    ++idle_helpers_;
    task_arrived_.wait(lock, [this] { return closed_ || waiting_tasks_ > 0; });
    --idle_helpers_;
  }
}

bool TaskQueue::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (shape_.caller_takes) {
    for (Taken taken; take(&taken);) run(taken, lock);
  }
  went_idle_.wait(lock, [this] { return waiting_tasks_ == 0 && running_tasks_ == 0; });
  return !std::exchange(failed_, false);
}

void TaskQueue::close() {
  std::vector<KeptThread> ending;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Nothing starts a helper once the queue is closed.
    ending.swap(helpers_);
  }
  task_arrived_.notify_all();
  task_taken_.notify_all();
  for (KeptThread& helper : ending) helper.join();
}

void TaskQueue::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    waiting_tasks_ = 0;
    closed_ = true;
    if (running_tasks_ == 0) went_idle_.notify_all();
  }
  task_arrived_.notify_all();
  task_taken_.notify_all();
}

bool TaskQueue::closed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

size_t TaskQueue::helper_count() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return helpers_.size();
}

bool run_tasks_in_order(size_t tasks, int threads, const std::function<void(size_t)>& task) {
  if (tasks == 0) return true;
  // The calling thread takes tasks too: one helper fewer than threads.
  const size_t helpers = threads > 1 ? std::min(static_cast<size_t>(threads) - 1, tasks - 1) : 0;
  TaskQueue queue({.helpers = static_cast<int>(helpers), .caller_takes = true});
  queue.add_numbered(tasks, [&task](size_t k) {
    task(k);
    return true;
  });
  return queue.wait();
}

}  // namespace rt
