/*
 * Runs tasks on threads in two ways: a standing set of workers fed through a bounded queue, and a
 * one-off spread of numbered pieces in which the calling thread works too. In both, a task that
 * runs out of memory does not end its thread; the failure is remembered and comes back as false
 * from finish() or run_pieces().
 */
#include "chunk_workers.h"

#include <atomic>
#include <new>

namespace rt {

// Four threads allow eight waiting tasks. With one thread or fewer none is started, and submit()
// runs each task on the caller.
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
  // A full queue holds the submitter back until a worker takes a task, which bounds the memory
  // held by waiting tasks.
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
      // Closing alone does not end a worker: it leaves only once the queue is empty, so tasks
      // submitted before finish() still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      task_taken_.notify_one();
    }
    run(task);
  }
}

bool run_pieces(size_t pieces, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next_piece{0};
  std::atomic<bool> failed{false};
  auto take_pieces = [&] {
    // The atomic increment hands each piece to exactly one thread, and a failed piece does not
    // stop the others from being taken.
    for (size_t piece; (piece = next_piece++) < pieces;) {
      try {
        task(piece);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
  };
  std::vector<KeptThread> helpers;
  // Counting starts at 1 because the caller is one of the takers: three pieces need at most two
  // helpers.
  for (size_t i = 1; i < pieces; ++i) {
    // A thread the system refuses leaves its pieces to the others.
    if (!start_kept_thread(helpers, take_pieces)) break;
  }
  take_pieces();
  for (KeptThread& helper : helpers) helper.join();
  return !failed;
}

// May be called again, as the destructor does: no threads are left to join then, and the answer is
// the same.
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
