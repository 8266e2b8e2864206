#include "large_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace rt {
namespace {

// The large page of the x86-64 and arm64 systems we run on; where the
// system has none, the advice is ignored and small pages serve.
constexpr size_t kLargePageBytes = size_t{2} << 20;

size_t rounded_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void* map_large_block(size_t bytes, size_t* mapped_bytes, void** mapping) {
  // Below one large page the mapping is as small as the array; above it,
  // one large page more leaves room to start the array on a large page.
  const bool spans_large_pages = bytes >= kLargePageBytes;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (bytes > SIZE_MAX - 2 * kLargePageBytes) throw std::bad_alloc();
  const size_t length = rounded_up(bytes, page) + (spans_large_pages ? kLargePageBytes : 0);
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  *mapping = start;
  *mapped_bytes = length;
  if (!spans_large_pages) return start;
  const auto address = reinterpret_cast<uintptr_t>(start);
  auto* aligned = reinterpret_cast<char*>(rounded_up(address, kLargePageBytes));
  ::madvise(aligned, rounded_up(bytes, page), MADV_HUGEPAGE);
  return aligned;
}

void unmap_large_block(void* mapping, size_t mapped_bytes) { ::munmap(mapping, mapped_bytes); }

}  // namespace rt
