#include "memory/page_recipient.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>

#include "host/speed_switches.h"
#include "memory/large_array.h"

namespace rt {
namespace {

// Cleared for the rest of the run once the system turns a move down as
// unknown (a system without moves that leave the source mapped).
std::atomic<bool> moves_known{true};

// A move that leaves its source mapped counts, to the system, as growth of
// the process's address space and of the memory it commits, judged after
// the target's own mapping has given way: a refusal then would leave a hole
// in the target. So no page moves while the address space or the data is
// limited, or where the system commits memory strictly.
bool limit_set(int resource) {
  struct rlimit limit {};
  return ::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

bool commits_strictly() {
  static const bool strict = [] {
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int value = 0;
    return !(mode >> value) || value == 2;
  }();
  return strict;
}

bool moves_allowed() {
  return moves_known.load(std::memory_order_relaxed) && speed_trick_on(SpeedTrick::kPageMoving) &&
         !commits_strictly() && !limit_set(RLIMIT_AS) && !limit_set(RLIMIT_DATA);
}

// Whether any small page of the large page at `page` has memory: one the
// mapping threads (LargeBlock::map_in_background) mapped already.
bool has_memory(const char* page) {
  // One entry per small page: room for the smallest pages there are.
  unsigned char resident[kLargePageBytes / 4096] = {};
  const auto small_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (small_page < 4096 || ::mincore(const_cast<char*>(page), kLargePageBytes, resident) != 0) return true;
  for (size_t k = 0; k < kLargePageBytes / small_page; ++k)
    if ((resident[k] & 1) != 0) return true;
  return false;
}

}  // namespace

PageRecipient::PageRecipient(void* begin, size_t bytes) {
  const auto from = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t first = (from + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  const uintptr_t last = (from + bytes) / kLargePageBytes * kLargePageBytes;
  next_ = reinterpret_cast<char*>(first);
  end_ = reinterpret_cast<char*>(last > first ? last : first);
}

bool PageRecipient::take(void* page) {
  if (next_ >= end_ || !moves_allowed()) return false;
  while (next_ < end_) {
    char* const target = next_;
    next_ += kLargePageBytes;
    if (has_memory(target)) continue;
    // The source stays mapped and reads as zeros; the target's unused
    // mapping gives way to the page.
    if (::mremap(page, kLargePageBytes, kLargePageBytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, target) ==
        MAP_FAILED) {
      if (errno == EINVAL) moves_known.store(false, std::memory_order_relaxed);
      // Should the target's mapping have given way all the same, fresh
      // memory takes its place (never over anything mapped there since).
      void* refilled = ::mmap(target, kLargePageBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      // A system that takes the address as a hint maps elsewhere instead.
      if (refilled != MAP_FAILED && refilled != target) ::munmap(refilled, kLargePageBytes);
      next_ = end_;
      return false;
    }
    taken_ += kLargePageBytes;
    return true;
  }
  return false;
}

}  // namespace rt
