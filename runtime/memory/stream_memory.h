// The memory that utility streams hold their data in while there is room
// for them, in place of their files: a stream written and read back through
// the system's file cache costs the system a copy each way, fresh cache
// pages to fill and, when the file is emptied, their release, which together
// took more than the work the records were written for.
//
// The memory comes in pieces of kPieceBytes, lent to the streams and taken
// back when a stream is emptied or closed. The pieces lent out and those
// kept for the next stream never take more than the budget: a quarter of
// the machine's memory (of the process's address space when that is
// limited), so that the data set, the step's own memory and the other
// programs of the machine keep the rest. A stream that finds no piece left
// moves its data to its file and goes on there (utility_files.h): past the
// budget the records take the road through the files, which are bounded by
// the disk only.
//
// A piece taken back is kept with its pages mapped, and the next stream
// writes into them without the first-touch faults of fresh memory; a
// stream that needs fresh pieces takes several at once, mapped on the
// threads, as a writer meets their pages far faster so than one by one. A
// stream that grows as it is written has them mapped by helpers in the
// background, in order, while it writes into the first of them, so that
// it neither waits for the pages nor clears a share of them itself.
// Mapping a page never changes its bytes, so the writer may reach a page
// before the helpers do; the mapping ends before any piece it covers goes
// back to the system.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "memory/large_array.h"

namespace rt {

class StreamMemory {
 public:
  static constexpr int64_t kPieceBytes = int64_t{4} << 20;

  // The budget described above.
  static int64_t default_budget();
  StreamMemory();
  ~StreamMemory();
  StreamMemory(const StreamMemory&) = delete;
  StreamMemory& operator=(const StreamMemory&) = delete;

  // A piece whose bytes may hold anything, or an empty block when the
  // budget is spent or the system refuses the memory.
  LargeBlock take();
  // Appends `count` pieces to `pieces`, those not mapped yet mapped on up
  // to `threads` threads before it returns (a page met for the first time
  // costs the system more than the bytes written into it, and it maps them
  // side by side for several threads): for writers on several threads at
  // once. False, and `pieces` as it was, when the budget or the system
  // cannot give them all.
  bool take(int64_t count, int threads, std::vector<LargeBlock>& pieces);
  // The same for one writer that fills the pieces in order: those not
  // mapped yet are mapped on up to `threads` - 1 helpers in the background
  // while it writes into the first. Each helper goes back to serve other
  // jobs once the pieces are mapped, while the pieces keep the data.
  bool take_mapped_ahead(int64_t count, int threads, std::vector<LargeBlock>& pieces);
  // Takes a piece back: kept for the next stream, or let go when the
  // budget has shrunk below the pieces.
  void give_back(LargeBlock piece);
  // Lets go of kept pieces, those given back and not lent out again, until
  // at least `bytes` of them are gone or none is left: a large block the
  // step is about to map for itself then takes the memory they held
  // instead of adding to it.
  void let_kept_go(int64_t bytes);
  // The bytes of the pieces kept for the next stream; for tests.
  int64_t kept_bytes();
  // The bytes the pieces may take from now on (0: streams keep their data
  // in their files); pieces kept beyond it are let go. Returns the
  // previous budget.
  int64_t set_budget(int64_t bytes);
  // The threads fresh pieces are mapped on (THREADS and CPUCOUNT); one
  // without a source.
  void set_thread_source(std::function<int()> source) { thread_source_ = std::move(source); }
  int threads() const { return thread_source_ ? std::max(1, thread_source_()) : 1; }

 private:
  bool take_pieces(int64_t count, std::vector<LargeBlock>& pieces, size_t* fresh);
  // Maps `pieces` on up to `threads` - 1 helpers in the background.
  void map_in_background(std::vector<void*> pieces, int threads);
  // Stops the background mapping at the helpers' next piece and waits for
  // them: called before a piece goes back to the system.
  void end_background_mapping();

  std::function<int()> thread_source_;
  std::mutex mutex_;
  int64_t budget_;
  int64_t pieces_ = 0;  // lent out and kept
  std::vector<LargeBlock> kept_;
  std::mutex mapping_mutex_;
  std::condition_variable mapping_ended_;
  int mapping_jobs_ = 0;  // helpers mapping, under mapping_mutex_
  std::atomic<bool> mapping_stopped_{false};
};

}  // namespace rt
