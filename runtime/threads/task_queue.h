// The one way the runtime hands work to threads: a queue of tasks that
// kept threads (kept_threads.h) take in the order they were added. What
// its users need of it:
// - tasks taken in order: the queue is first in, first out, and a
//   numbered batch (`add_numbered`) is taken index by index;
// - a wait that reports failure: wait() returns once every task added has
//   run, false when one failed (answered false, or ran out of memory)
//   since the last wait;
// - a stop that the helpers obey: stop() drops the tasks not yet taken,
//   and each helper ends once its task in hand is done (close() lets
//   every task added run first, and waits for the helpers);
// - threads kept for the life of the process: the helpers are kept
//   threads, lent for as long as the queue lasts.
// The shape says how many helpers take the tasks, whether the calling
// thread takes them as well, and how many may wait before add() blocks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "threads/kept_threads.h"

namespace rt {

class TaskQueue {
 public:
  struct Shape {
    // Helpers started with the queue (fewer when the system refuses some).
    int helpers = 0;
    // A further helper whenever a task is added and none is idle, so that
    // every task runs at once: tasks that wait on one another cannot be
    // left queued behind the ones that wait. add() refuses a task that no
    // thread can take at once.
    bool helper_per_task = false;
    // The calling thread takes tasks too: in wait(), and in add() when no
    // helper runs at all (then every task runs inside add(), in order).
    bool caller_takes = false;
    // add() blocks while this many tasks wait untaken (0: never).
    size_t most_waiting = 0;
  };

  explicit TaskQueue(Shape shape);
  // Closes the queue.
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Adds a task, which answers false when it failed. False when the queue
  // is closed or stopped, or when the task needs a thread of its own and
  // the system gives none.
  bool add(std::function<bool()> task);
  // Adds tasks 0 to `count` - 1 of `task`, taken in that order (not to a
  // queue that gives each task a thread).
  bool add_numbered(size_t count, std::function<bool(size_t)> task);
  // Waits until every task added has run (taking tasks on this thread when
  // the shape says so). False when a task failed since the last wait.
  bool wait();
  // No task is added after this: returns once the tasks added have run,
  // and gives the helpers back.
  void close();
  // Drops the tasks not yet taken and takes no further ones; each helper
  // ends once its task in hand is done, and close() waits for that. A task
  // of the queue may call it.
  void stop();
  bool closed() const;
  // The helpers started so far.
  size_t helper_count() const;

 private:
  // Tasks `next` to `count` - 1 of one add.
  struct Batch {
    std::function<bool(size_t)> task;
    size_t next = 0;
    size_t count = 0;
  };
  // A task taken off the queue, to run outside the lock.
  struct Taken {
    const std::function<bool(size_t)>* task = nullptr;
    size_t index = 0;
    std::shared_ptr<Batch> batch;
  };

  bool add_batch(std::shared_ptr<Batch> batch);
  bool start_helper();
  void serve();
  // Takes the next task under the caller's lock; false when none waits.
  bool take(Taken* taken);
  // Runs a task taken, outside the lock the caller holds.
  void run(Taken& taken, std::unique_lock<std::mutex>& lock);
  // Runs every task of `batch` on the calling thread, in order.
  void run_here(Batch& batch);

  const Shape shape_;
  mutable std::mutex mutex_;
  std::condition_variable task_arrived_;
  std::condition_variable task_taken_;
  std::condition_variable went_idle_;
  std::deque<std::shared_ptr<Batch>> queue_;
  size_t waiting_tasks_ = 0;
  size_t idle_helpers_ = 0;
  // Helpers started that have not yet looked for a task.
  size_t starting_helpers_ = 0;
  size_t running_tasks_ = 0;
  bool closed_ = false;
  bool failed_ = false;
  std::vector<KeptThread> helpers_;
};

// Where piece `piece` of `pieces` even pieces of `count` items starts (the
// end of the last piece for `piece` = `pieces`).
inline int64_t piece_start(int64_t count, size_t piece, size_t pieces) {
  return count * static_cast<int64_t>(piece) / static_cast<int64_t>(pieces);
}

// Runs `task(0)` to `task(tasks - 1)`, taken in that order by the calling
// thread and up to `threads` - 1 helpers (fewer when the system refuses
// some: the threads there are take the tasks in turn). False when a task
// ran out of memory; the others still run.
bool run_tasks_in_order(size_t tasks, int threads, const std::function<void(size_t)>& task);

// Runs `task(piece)` for each of `pieces` pieces side by side, one thread
// for each (the calling thread among them).
inline bool run_pieces(size_t pieces, const std::function<void(size_t)>& task) {
  return run_tasks_in_order(pieces, static_cast<int>(pieces), task);
}

}  // namespace rt
