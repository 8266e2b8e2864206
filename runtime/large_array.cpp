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

LargeBlock::LargeBlock(size_t bytes) {
  if (bytes == 0) return;
  if (bytes > SIZE_MAX - 2 * kLargePageBytes) throw std::bad_alloc();
  // Below one large page the mapping is as small as the block; above it,
  // one large page more leaves room to start the block on a large page.
  const bool spans_large_pages = bytes >= kLargePageBytes;
  const size_t used = rounded_up(bytes, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
  const size_t length = used + (spans_large_pages ? kLargePageBytes : 0);
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  mapping_ = start;
  mapped_bytes_ = length;
  data_ = start;
  if (!spans_large_pages) return;
  data_ = reinterpret_cast<void*>(rounded_up(reinterpret_cast<uintptr_t>(start), kLargePageBytes));
  ::madvise(data_, used, MADV_HUGEPAGE);
}

LargeBlock::~LargeBlock() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_bytes_);
}

}  // namespace rt
