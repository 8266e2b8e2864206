/*
 * Multiplies the page count by the page size for the machine's memory, then lowers that to the
 * soft address-space limit if one is set.
 */
#include "memory/machine_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace rt {

uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_bytes = ::sysconf(_SC_PAGESIZE);
  // An unknown size counts as unlimited, so a set limit still wins the minimum.
  if (pages <= 0 || page_bytes <= 0) return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_bytes);
}

uint64_t process_memory_bytes() {
  uint64_t bytes = physical_memory_bytes();
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    bytes = std::min<uint64_t>(bytes, limit.rlim_cur);
  return bytes;
}

}  // namespace rt
