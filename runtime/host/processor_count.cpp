#include "host/processor_count.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

namespace rt {
namespace {

// The kernel refuses a mask narrower than its own CPU numbering with
// EINVAL; the mask grows up to this many CPUs before the count gives up.
constexpr long kWidestMask = 1L << 16;

}  // namespace

int64_t processors_online() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

int64_t available_processors() {
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  for (long width = configured > 0 ? configured : 1; width <= kWidestMask; width *= 2) {
    cpu_set_t* mask = CPU_ALLOC(width);
    if (mask == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(width);
    CPU_ZERO_S(bytes, mask);
    const int result = sched_getaffinity(0, bytes, mask);
    const int error = errno;
    const int count = result == 0 ? CPU_COUNT_S(bytes, mask) : 0;
    CPU_FREE(mask);
    if (result == 0) return count > 0 ? count : processors_online();
    if (error != EINVAL) break;
  }
  return processors_online();
}

}  // namespace rt
