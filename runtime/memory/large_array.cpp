#include "memory/large_array.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/speed_switches.h"
#include "memory/free_large_pages.h"
#include "memory/hand_back_pace.h"
#include "memory/page_recipient.h"
#include "threads/task_queue.h"

namespace rt {
namespace {

// From this size on a block is put on large pages, its last one included:
// a large page then holds at most four times the bytes asked for, and one
// fault maps what would take hundreds.
constexpr size_t kLargePagesFrom = kLargePageBytes / 4;

// Blocks on large pages up to this size are kept when they end, one at a
// time, for the next block that need not start zeroed: the reader's blocks
// end just before the sort takes its own of a few megabytes, whose fresh
// pages would cost far more than the bytes written into them. The kept
// block's memory stays with the process, so it is kept small.
constexpr size_t kMostKeptBytes = size_t{16} << 20;

// Large pages are asked for only while the system's free blocks of a large
// page or more can hold the block: without them it compacts memory and
// reclaims the file cache to make each large page, which costs far more
// than faulting the small pages in (measured on whole runs at a million
// rows: a third more time). With its memory full of file cache but such
// blocks free, the large pages are the faster (2.0 GB free, 1.8 GB of it in
// such blocks: a million rows in 0.21 s against 0.30 s on small pages, ten
// million in 2.1 s against 2.5 s). Where the system does not count its
// free blocks: while it has an eighth of its memory free, and four times
// the block.
constexpr unsigned long kFreeShareForLargePages = 8;

bool large_pages_free(size_t bytes) {
  if (const std::optional<int64_t> free_blocks = system_free_large_page_bytes(kLargePageBytes))
    return *free_blocks >= static_cast<int64_t>(bytes);
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return false;
  const double unit = info.mem_unit;
  const double free = unit * static_cast<double>(info.freeram);
  return free >= unit * static_cast<double>(info.totalram / kFreeShareForLargePages) &&
         free >= 4.0 * static_cast<double>(bytes);
}

// How long a mapping helper held to the pace of a hand-back waits before
// it looks again: a small share of the time the read takes to pass a band.
constexpr int kPacedWaitMicroseconds = 200;

size_t rounded_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }
size_t small_page_bytes() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The mapping of the block that ended last, kept (see kMostKeptBytes).
struct KeptMapping {
  void* mapping = nullptr;
  size_t mapped_bytes = 0;
  void* data = nullptr;
  size_t room = 0;
};

std::mutex kept_mutex;
KeptMapping kept_mapping;

}  // namespace

size_t LargeBlock::mapped_room(size_t bytes) {
  // Too large to round: no block can be had for it anyway.
  if (bytes > SIZE_MAX - 2 * kLargePageBytes) return bytes;
  return rounded_up(bytes, bytes >= kLargePagesFrom ? kLargePageBytes : small_page_bytes());
}

LargeBlock::LargeBlock(size_t bytes) {
  if (bytes == 0) return;
  if (bytes > SIZE_MAX - 2 * kLargePageBytes) throw std::bad_alloc();
  // A small block maps just its pages; a larger one whole large pages and
  // one large page more, to start the block on a large page.
  const bool on_large_pages = bytes >= kLargePagesFrom;
  const size_t used = mapped_room(bytes);
  const size_t length = used + (on_large_pages ? kLargePageBytes : 0);
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  mapping_ = start;
  mapped_bytes_ = length;
  room_ = used;
  data_ = start;
  if (!on_large_pages) return;
  data_ = reinterpret_cast<void*>(rounded_up(reinterpret_cast<uintptr_t>(start), kLargePageBytes));
  keep_only_room();
  if (speed_trick_on(SpeedTrick::kLargePages) && large_pages_free(used)) ::madvise(data_, used, MADV_HUGEPAGE);
}

LargeBlock::LargeBlock() = default;

void LargeBlock::keep_only_room() {
  // The large page more that aligned the block lies before and after it;
  // both ends go back at once, so that a block takes no more address space
  // than its room (a process under an address-space limit budgets its
  // blocks by their room).
  char* const start = static_cast<char*>(mapping_);
  char* const data = static_cast<char*>(data_);
  char* const end = start + mapped_bytes_;
  if (data > start) ::munmap(start, static_cast<size_t>(data - start));
  if (end > data + room_) ::munmap(data + room_, static_cast<size_t>(end - (data + room_)));
  mapping_ = data_;
  mapped_bytes_ = room_;
}

LargeBlock LargeBlock::in_work_file(size_t bytes, const std::string& folder, std::string* error) {
  LargeBlock block;
  if (bytes == 0) return block;
  const size_t length = rounded_up(bytes, small_page_bytes());
  std::string name = folder + "/tolma-paged-XXXXXX";
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) {
    *error = "a work file cannot be made in the folder " + folder + ": " + std::strerror(errno);
    return block;
  }
  ::unlink(name.c_str());
  // The room is taken before the file is mapped: a page of a mapped file
  // that the disk has no room for would stop the process when written.
  const int refused = ::posix_fallocate(descriptor, 0, static_cast<off_t>(length));
  void* start = refused == 0 ? ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0) : MAP_FAILED;
  const int mapping_error = errno;
  ::close(descriptor);  // the mapping keeps the file
  if (refused != 0) {
    *error = "a work file of " + std::to_string(length) + " bytes cannot be made in the folder " + folder + ": " +
             std::strerror(refused);
    return block;
  }
  if (start == MAP_FAILED) {
    *error = "a work file of " + std::to_string(length) + " bytes in the folder " + folder +
             " cannot be mapped into memory: " + std::strerror(mapping_error);
    return block;
  }
  ::madvise(start, length, MADV_SEQUENTIAL);
  block.mapping_ = start;
  block.mapped_bytes_ = length;
  block.room_ = length;
  block.data_ = start;
  block.in_file_ = true;
  return block;
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept { swap(other); }

LargeBlock LargeBlock::unzeroed(size_t bytes) {
  LargeBlock block;
  if (speed_trick_on(SpeedTrick::kKeptMapping)) {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    if (bytes > 0 && kept_mapping.room >= bytes) {
      block.mapping_ = kept_mapping.mapping;
      block.mapped_bytes_ = kept_mapping.mapped_bytes;
      block.data_ = kept_mapping.data;
      block.room_ = kept_mapping.room;
      kept_mapping = KeptMapping{};
      return block;
    }
  }
  return LargeBlock(bytes);
}

void LargeBlock::let_kept_go() {
  KeptMapping gone;
  {
    const std::lock_guard<std::mutex> lock(kept_mutex);
    std::swap(gone, kept_mapping);
  }
  if (gone.mapping != nullptr) ::munmap(gone.mapping, gone.mapped_bytes);
}

LargeBlock::~LargeBlock() {
  end_background_mapping();
  if (mapping_ == nullptr) return;
  if (!in_file_ && room_ >= kLargePagesFrom && room_ <= kMostKeptBytes && speed_trick_on(SpeedTrick::kKeptMapping)) {
    // The newest block is kept: its pages are the likeliest to be mapped
    // still.
    KeptMapping gone{mapping_, mapped_bytes_, data_, room_};
    {
      const std::lock_guard<std::mutex> lock(kept_mutex);
      std::swap(gone, kept_mapping);
    }
    if (gone.mapping != nullptr) ::munmap(gone.mapping, gone.mapped_bytes);
    return;
  }
  ::munmap(mapping_, mapped_bytes_);
}

void LargeBlock::end_background_mapping() {
  if (!background_) return;
  background_->stop();
  background_.reset();
}

void LargeBlock::discard(size_t offset, size_t bytes, PageRecipient* recipient) {
  if (data_ == nullptr || bytes == 0) return;
  // Pages handed back must stay unmapped until written again.
  end_background_mapping();
  const size_t page = small_page_bytes();
  uintptr_t from = rounded_up(reinterpret_cast<uintptr_t>(data_) + offset, page);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data_) + offset + bytes) / page * page;
  // The pages of a work file stay with the file.
  if (recipient != nullptr && !in_file_ && from % kLargePageBytes == 0)
    while (to > from && to - from >= kLargePageBytes && recipient->take(reinterpret_cast<void*>(from)))
      from += kLargePageBytes;
  // A block in a file gives back the file's room too.
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, in_file_ ? MADV_REMOVE : MADV_DONTNEED);
}

void LargeBlock::release_resident(size_t offset, size_t bytes) {
  if (!in_file_ || bytes == 0) return;
  const size_t page = small_page_bytes();
  const uintptr_t from = reinterpret_cast<uintptr_t>(data_) + offset / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(data_) + std::min(room_, rounded_up(offset + bytes, page));
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void LargeBlock::map_now(size_t offset, size_t bytes) {
  if (data_ == nullptr || in_file_ || bytes == 0 || !speed_trick_on(SpeedTrick::kPageFilling)) return;
  const size_t page = small_page_bytes();
  const uintptr_t from = reinterpret_cast<uintptr_t>(data_) + offset / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(data_) + std::min(room_, rounded_up(offset + bytes, page));
  // A system that cannot map them now maps them as they are first written.
  if (from < to) static_cast<void>(::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE));
}

void LargeBlock::map_in_background(size_t bytes, int threads) {
  end_background_mapping();
  if (data_ == nullptr || threads < 1 || bytes == 0 || !speed_trick_on(SpeedTrick::kPageFilling)) return;
  // Pieces of one large page: the threads move through the block in
  // order, ahead of a caller that fills it from the start. A piece holds
  // the process's map for reading while its pages are cleared, which on a
  // machine that backs fresh memory slowly takes milliseconds: the step's
  // thread, taking memory or starting a thread meanwhile, waits that long
  // at most.
  const size_t piece = kLargePageBytes;
  const size_t pieces = rounded_up(bytes, piece) / piece;
  auto mapping = std::make_unique<TaskQueue>(TaskQueue::Shape{.helpers = threads});
  // With no thread to map them the pages are mapped as first written.
  if (mapping->helper_count() == 0) return;
  char* const base = static_cast<char*>(data_);
  const size_t length = rounded_up(bytes, small_page_bytes());
  TaskQueue* const queue = mapping.get();
  mapping->add_numbered(pieces, [queue, base, piece, length](size_t k) {
    const size_t from = k * piece;
    // Held to the pace of a hand-back under way (hand_back_pace.h).
    while (!hand_back_pace::may_map(std::min(from + piece, length), length) && !queue->closed())
      std::this_thread::sleep_for(std::chrono::microseconds(kPacedWaitMicroseconds));
    // Advice only: a system that cannot map the pages ahead leaves them
    // to be mapped as they are first written.
    if (::madvise(base + from, std::min(piece, length - from), MADV_POPULATE_WRITE) != 0) queue->stop();
    return true;
  });
  background_ = std::move(mapping);
}

}  // namespace rt
