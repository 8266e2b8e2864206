// A few threads that run the tasks handed to them, for work the runtime
// splits itself (the stretches of a data set being read). At most two tasks
// per thread wait at a time: submit() blocks until one is taken, so that a
// producer reading a large file holds a bounded number of stretches in
// memory. With one thread every task runs inside submit(). The threads are
// the process's kept threads (kept_threads.h), lent for as long as the
// workers last.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "threads/kept_threads.h"

namespace rt {

class ChunkWorkers {
 public:
  explicit ChunkWorkers(int threads);
  ~ChunkWorkers();
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  void submit(std::function<void()> task);
  // Waits until every task has run and ends the threads. False when a task
  // failed (ran out of memory).
  bool finish();

 private:
  void work();
  void run(const std::function<void()>& task);

  std::mutex mutex_;
  std::condition_variable task_arrived_;
  std::condition_variable task_taken_;
  std::deque<std::function<void()>> queue_;
  size_t most_waiting_;
  bool closing_ = false;
  bool failed_ = false;
  std::vector<KeptThread> threads_;
};

// Where piece `piece` of `pieces` even pieces of `count` items starts (the
// end of the last piece for `piece` = `pieces`).
inline int64_t piece_start(int64_t count, size_t piece, size_t pieces) {
  return count * static_cast<int64_t>(piece) / static_cast<int64_t>(pieces);
}

// Runs `task(piece)` for each of `pieces` pieces, side by side on the
// calling thread and up to `pieces` - 1 kept threads (fewer when the system
// refuses some: the threads there are take the pieces in turn). False when
// a task ran out of memory.
bool run_pieces(size_t pieces, const std::function<void(size_t)>& task);

// Runs `task(0)` to `task(tasks - 1)`, taken in that order by the calling
// thread and up to `threads` - 1 kept threads, each taking the next task as
// it ends one. The calling thread starts one thread, which starts the
// others, so that the calling thread takes tasks at once and each thread
// as soon as it runs; no thread is started once every task is taken. False
// when a task ran out of memory.
bool run_tasks_in_order(size_t tasks, int threads, const std::function<void(size_t)>& task);

}  // namespace rt
