#include "memory/page_recipient.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/speed_switches.h"

namespace rt {
namespace {

constexpr size_t kLargePageBytes = size_t{2} << 20;
constexpr size_t kSmallPagesInLarge = kLargePageBytes / 4096;

// Cleared for the rest of the run once the system turns a move down as
// unknown (a system without moves that leave the source mapped).
std::atomic<bool> moves_known{true};

// Whether any small page of the large page at `page` has memory: one the
// mapping threads (LargeBlock::map_in_background) mapped already.
bool has_memory(const char* page) {
  unsigned char resident[kSmallPagesInLarge];
  if (::mincore(const_cast<char*>(page), kLargePageBytes, resident) != 0) return true;
  for (const unsigned char r : resident)
    if ((r & 1) != 0) return true;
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
  if (!moves_known.load(std::memory_order_relaxed) || !speed_trick_on(SpeedTrick::kPageMoving)) return false;
  while (next_ < end_) {
    char* const target = next_;
    next_ += kLargePageBytes;
    if (has_memory(target)) continue;
    // The source stays mapped and reads as zeros; the target's unused
    // mapping gives way to the page.
    if (::mremap(page, kLargePageBytes, kLargePageBytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, target) ==
        MAP_FAILED) {
      if (errno == EINVAL) moves_known.store(false, std::memory_order_relaxed);
      next_ = end_;
      return false;
    }
    taken_ += kLargePageBytes;
    return true;
  }
  return false;
}

}  // namespace rt
