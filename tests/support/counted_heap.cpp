/*
 * Replaces the global allocation operators so that a program can measure how many heap bytes it
 * holds and how high that figure rose. Each form of new goes through one allocation routine, which
 * adds the block's usable size to a running total and raises the peak when needed. Each form of
 * delete goes through one release routine that subtracts the same size before freeing. The two
 * totals are atomic, so threads may allocate at the same time. To measure a stretch of work, reset
 * the peak first and read it afterwards.
 */
#include "support/counted_heap.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

// The size is what malloc_usable_size reports, which may exceed the request. If the exchange
// fails, seen is reloaded with the current peak, so the loop ends once the peak is stored or
// another thread has set one at least as high.
void count(void* block) {
  const auto size = static_cast<int64_t>(malloc_usable_size(block));
  const int64_t now = held.fetch_add(size) + size;
  for (int64_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
}

// A request for zero bytes becomes one, so that null can mean failure alone. For larger alignments
// the size is rounded up to a multiple: 100 bytes at alignment 64 become 128. A failed request is
// not counted.
void* take(std::size_t size, std::size_t alignment) {
  void* block = alignment <= alignof(std::max_align_t)
                    ? std::malloc(size == 0 ? 1 : size)
                    : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (block != nullptr) count(block);
  return block;
}

void* take_or_throw(std::size_t size, std::size_t alignment) {
  void* block = take(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void give_back(void* block) {
  if (block == nullptr) return;
  // The size must be read before the block is freed. It is the same measure that was added, so the
  // size passed to a sized delete is not needed.
  held.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
  std::free(block);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

namespace counted_heap {

int64_t held_bytes() { return held.load(); }
int64_t peak_bytes_since_reset() { return peak.load(); }
// The peak restarts from the bytes held now and not from zero, so the growth of a later stretch is
// the peak minus the bytes held at the reset.
void reset_peak() { peak.store(held.load()); }

}  // namespace counted_heap

void* operator new(std::size_t size) { return take_or_throw(size, kPlain); }
void* operator new[](std::size_t size) { return take_or_throw(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a) { return take_or_throw(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return take_or_throw(size, static_cast<std::size_t>(a)); }
// The nothrow forms hand back null on failure, so they call take directly; a throw out of a
// noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size, kPlain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size, kPlain); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take(size, static_cast<std::size_t>(a));
}
void operator delete(void* block) noexcept { give_back(block); }
void operator delete[](void* block) noexcept { give_back(block); }
void operator delete(void* block, std::size_t) noexcept { give_back(block); }
void operator delete[](void* block, std::size_t) noexcept { give_back(block); }
// The alignment can be ignored because free accepts blocks from both malloc and aligned_alloc.
void operator delete(void* block, std::align_val_t) noexcept { give_back(block); }
void operator delete[](void* block, std::align_val_t) noexcept { give_back(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { give_back(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { give_back(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { give_back(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { give_back(block); }
