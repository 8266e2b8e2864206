#include "threads/chunk_workers.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace rt {

ChunkWorkers::ChunkWorkers(int threads) : most_waiting_(2 * static_cast<size_t>(threads > 1 ? threads : 1)) {
  if (threads <= 1) return;
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    // A system out of threads leaves fewer workers (none: the tasks run
    // inside submit()) rather than a half-made set that could not be ended.
    if (!start_kept_thread(threads_, [this] { work(); })) break;
  }
}

ChunkWorkers::~ChunkWorkers() { finish(); }

void ChunkWorkers::run(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
  }
}

void ChunkWorkers::submit(std::function<void()> task) {
  if (threads_.empty()) {
    run(task);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  task_taken_.wait(lock, [this] { return queue_.size() < most_waiting_; });
  queue_.push_back(std::move(task));
  task_arrived_.notify_one();
}

void ChunkWorkers::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      task_arrived_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      task_taken_.notify_one();
    }
    run(task);
  }
}

namespace {

// Runs the tasks from `next` on, one at a time, until every one is taken;
// a task that runs out of memory sets `failed`.
void take_tasks(std::atomic<size_t>& next, size_t tasks, std::atomic<bool>& failed,
                const std::function<void(size_t)>& task) {
  for (size_t k; (k = next++) < tasks;) {
    try {
      task(k);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
}

}  // namespace

bool run_pieces(size_t pieces, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next_piece{0};
  std::atomic<bool> failed{false};
  auto take_pieces = [&] { take_tasks(next_piece, pieces, failed, task); };
  std::vector<KeptThread> helpers;
  for (size_t i = 1; i < pieces; ++i) {
    // A thread the system refuses leaves its pieces to the others.
    if (!start_kept_thread(helpers, take_pieces)) break;
  }
  take_pieces();
  for (KeptThread& helper : helpers) helper.join();
  return !failed;
}

bool run_tasks_in_order(size_t tasks, int threads, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto take = [&] { take_tasks(next, tasks, failed, task); };
  const size_t helpers = threads > 1 ? std::min(static_cast<size_t>(threads) - 1, tasks) : 0;
  std::vector<KeptThread> starter;
  if (helpers > 0) {
    // A thread the system refuses leaves its tasks to the others.
    start_kept_thread(starter, [&] {
      std::vector<KeptThread> started;
      for (size_t i = 1; i < helpers && next.load() < tasks; ++i)
        if (!start_kept_thread(started, take)) break;
      take();
      for (KeptThread& thread : started) thread.join();
    });
  }
  take();
  for (KeptThread& thread : starter) thread.join();
  return !failed;
}

bool ChunkWorkers::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  task_arrived_.notify_all();
  for (KeptThread& t : threads_) t.join();
  threads_.clear();
  const std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

}  // namespace rt
