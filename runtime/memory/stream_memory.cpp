#include "memory/stream_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "host/speed_switches.h"
#include "memory/machine_memory.h"
#include "threads/kept_threads.h"
#include "threads/task_queue.h"

namespace rt {

int64_t StreamMemory::default_budget() {
  return speed_trick_on(SpeedTrick::kMemoryStreams) ? static_cast<int64_t>(process_memory_bytes() / 4) : 0;
}

StreamMemory::StreamMemory() : budget_(default_budget()) {}

StreamMemory::~StreamMemory() { end_background_mapping(); }

LargeBlock StreamMemory::take() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!kept_.empty()) {
      LargeBlock piece = std::move(kept_.back());
      kept_.pop_back();
      return piece;
    }
    if (pieces_ + kPieceBytes > budget_) return LargeBlock();
    pieces_ += kPieceBytes;
  }
  try {
    return LargeBlock(static_cast<size_t>(kPieceBytes));
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pieces_ -= kPieceBytes;
    return LargeBlock();
  }
}

// Appends `count` pieces, the kept ones first; `*fresh` is the index of the
// first fresh one. False, and `pieces` as it was, as take() says.
bool StreamMemory::take_pieces(int64_t count, std::vector<LargeBlock>& pieces, size_t* fresh) {
  const size_t before = pieces.size();
  try {
    pieces.reserve(before + static_cast<size_t>(count));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      while (!kept_.empty() && pieces.size() - before < static_cast<size_t>(count)) {
        pieces.push_back(std::move(kept_.back()));
        kept_.pop_back();
      }
    }
    *fresh = pieces.size();
    while (pieces.size() - before < static_cast<size_t>(count)) {
      LargeBlock piece = take();
      if (!piece) throw std::bad_alloc();
      pieces.push_back(std::move(piece));
    }
  } catch (const std::bad_alloc&) {
    while (pieces.size() > before) {
      give_back(std::move(pieces.back()));
      pieces.pop_back();
    }
    return false;
  }
  return true;
}

bool StreamMemory::take(int64_t count, int threads, std::vector<LargeBlock>& pieces) {
  // The threads it maps on find the background helpers free.
  end_background_mapping();
  size_t fresh = 0;
  if (!take_pieces(count, pieces, &fresh)) return false;
  const size_t mapped = pieces.size() - fresh;
  const auto tasks = static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(mapped), 1, std::max(threads, 1)));
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  run_pieces(tasks, [&](size_t task) {
    for (size_t k = fresh + static_cast<size_t>(piece_start(static_cast<int64_t>(mapped), task, tasks));
         k < fresh + static_cast<size_t>(piece_start(static_cast<int64_t>(mapped), task + 1, tasks)); ++k) {
      auto* bytes = static_cast<volatile char*>(pieces[k].data());
      for (size_t at = 0; at < static_cast<size_t>(kPieceBytes); at += page) bytes[at] = 0;
    }
  });
  return true;
}

bool StreamMemory::take_mapped_ahead(int64_t count, int threads, std::vector<LargeBlock>& pieces) {
  size_t fresh = 0;
  if (!take_pieces(count, pieces, &fresh)) return false;
  std::vector<void*> fresh_pieces;
  for (size_t k = fresh; k < pieces.size(); ++k) fresh_pieces.push_back(pieces[k].data());
  map_in_background(std::move(fresh_pieces), threads);
  return true;
}

void StreamMemory::map_in_background(std::vector<void*> pieces, int threads) {
  if (pieces.empty() || threads < 2 || !speed_trick_on(SpeedTrick::kPageFilling)) return;
  // The helpers take the pieces in order, each the next one not taken.
  struct Batch {
    std::vector<void*> pieces;
    std::atomic<size_t> next{0};
  };
  auto batch = std::make_shared<Batch>();
  batch->pieces = std::move(pieces);
  const int helpers = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads - 1), batch->pieces.size()));
  for (int h = 0; h < helpers; ++h) {
    {
      const std::lock_guard<std::mutex> lock(mapping_mutex_);
      ++mapping_jobs_;
    }
    // A helper counts as mapping until its thread is idle again, so that
    // the jobs started once the mapping has ended find it free.
    const bool started = KeptThread::start_unjoined(
        [this, batch] {
          for (size_t k = batch->next++;
               k < batch->pieces.size() && !mapping_stopped_.load(std::memory_order_relaxed); k = batch->next++)
            // Advice only: a system that cannot map the pages ahead leaves
            // them to be mapped as they are first written.
            if (::madvise(batch->pieces[k], static_cast<size_t>(kPieceBytes), MADV_POPULATE_WRITE) != 0) break;
        },
        [this] {
          const std::lock_guard<std::mutex> lock(mapping_mutex_);
          if (--mapping_jobs_ == 0) mapping_ended_.notify_all();
        });
    if (!started) {
      // With no helper the pages are mapped as they are first written.
      const std::lock_guard<std::mutex> lock(mapping_mutex_);
      if (--mapping_jobs_ == 0) mapping_ended_.notify_all();
      return;
    }
  }
}

void StreamMemory::end_background_mapping() {
  std::unique_lock<std::mutex> lock(mapping_mutex_);
  if (mapping_jobs_ == 0) return;
  mapping_stopped_.store(true, std::memory_order_relaxed);
  mapping_ended_.wait(lock, [this] { return mapping_jobs_ == 0; });
  mapping_stopped_.store(false, std::memory_order_relaxed);
}

void StreamMemory::give_back(LargeBlock piece) {
  if (!piece) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pieces_ <= budget_) {
      try {
        kept_.push_back(std::move(piece));
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    pieces_ -= kPieceBytes;
  }
  end_background_mapping();  // the piece ends here
}

void StreamMemory::let_kept_go(int64_t bytes) {
  if (kept_bytes() == 0) return;
  end_background_mapping();
  for (int64_t freed = 0; freed < bytes; freed += kPieceBytes) {
    LargeBlock gone;  // its memory goes back to the system outside the lock
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return;
    gone = std::move(kept_.back());
    kept_.pop_back();
    pieces_ -= kPieceBytes;
  }
}

int64_t StreamMemory::kept_bytes() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(kept_.size()) * kPieceBytes;
}

int64_t StreamMemory::set_budget(int64_t bytes) {
  end_background_mapping();
  std::vector<LargeBlock> gone;
  const std::lock_guard<std::mutex> lock(mutex_);
  const int64_t previous = std::exchange(budget_, bytes);
  while (pieces_ > budget_ && !kept_.empty()) {
    gone.push_back(std::move(kept_.back()));
    kept_.pop_back();
    pieces_ -= kPieceBytes;
  }
  return previous;
}

}  // namespace rt
