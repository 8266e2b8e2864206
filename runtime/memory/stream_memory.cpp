#include "memory/stream_memory.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#include "host/speed_switches.h"
#include "memory/machine_memory.h"
#include "threads/task_queue.h"

namespace rt {

int64_t StreamMemory::default_budget() {
  return speed_trick_on(SpeedTrick::kMemoryStreams) ? static_cast<int64_t>(process_memory_bytes() / 4) : 0;
}

StreamMemory::StreamMemory() : budget_(default_budget()) {}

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

bool StreamMemory::take(int64_t count, int threads, std::vector<LargeBlock>& pieces) {
  const size_t before = pieces.size();
  size_t fresh = 0;  // the first piece that is not a kept one
  try {
    pieces.reserve(before + static_cast<size_t>(count));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      while (!kept_.empty() && pieces.size() - before < static_cast<size_t>(count)) {
        pieces.push_back(std::move(kept_.back()));
        kept_.pop_back();
      }
    }
    fresh = pieces.size();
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

void StreamMemory::give_back(LargeBlock piece) {
  if (!piece) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (pieces_ > budget_) {
    pieces_ -= kPieceBytes;
    return;  // the piece ends here
  }
  try {
    kept_.push_back(std::move(piece));
  } catch (const std::bad_alloc&) {
    pieces_ -= kPieceBytes;
  }
}

void StreamMemory::let_kept_go(int64_t bytes) {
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
