#include "memory/stream_memory.h"

#include <sys/mman.h>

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
  std::vector<void*> fresh_pieces;
  for (size_t k = fresh; k < pieces.size(); ++k) fresh_pieces.push_back(pieces[k].data());
  map_in_background(std::move(fresh_pieces), threads);
  return true;
}

void StreamMemory::map_in_background(std::vector<void*> pieces, int threads) {
  if (pieces.empty() || threads < 2 || !speed_trick_on(SpeedTrick::kPageFilling)) return;
  const std::lock_guard<std::mutex> lock(mapping_mutex_);
  if (mapping_ == nullptr || mapping_->closed()) {
    mapping_ = std::make_unique<TaskQueue>(TaskQueue::Shape{.helpers = threads - 1});
    // With no helper the pages are mapped as they are first written.
    if (mapping_->helper_count() == 0) return;
  }
  TaskQueue* const queue = mapping_.get();
  const size_t count = pieces.size();
  queue->add_numbered(count, [queue, pieces = std::move(pieces)](size_t k) {
    // Advice only: a system that cannot map the pages ahead leaves them to
    // be mapped as they are first written.
    if (::madvise(pieces[k], static_cast<size_t>(kPieceBytes), MADV_POPULATE_WRITE) != 0) queue->stop();
    return true;
  });
}

void StreamMemory::end_background_mapping() {
  std::unique_ptr<TaskQueue> ended;
  {
    const std::lock_guard<std::mutex> lock(mapping_mutex_);
    ended = std::move(mapping_);
  }
  if (ended == nullptr) return;
  ended->stop();
  ended.reset();  // waits for the piece in hand of each helper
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
