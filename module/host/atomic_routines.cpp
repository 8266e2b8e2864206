#include "host/atomic_routines.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uintptr_t kLockBit = 1;

std::atomic_ref<uintptr_t> head_of(void** head) {
  return std::atomic_ref<uintptr_t>(*reinterpret_cast<uintptr_t*>(head));
}

void** link_of(void* item, int64_t link_offset) {
  return reinterpret_cast<void**>(static_cast<char*>(item) + link_offset);
}

}  // namespace

int32_t compare_and_swap(int64_t* word, int64_t expected, int64_t replacement) {
  return std::atomic_ref<int64_t>(*word).compare_exchange_strong(expected, replacement) ? 1 : 0;
}

int64_t atomic_add(int64_t* counter, int64_t n) { return std::atomic_ref<int64_t>(*counter).fetch_add(n) + n; }

void atomic_and(int64_t* word, int64_t mask) { std::atomic_ref<int64_t>(*word).fetch_and(mask); }

void atomic_or(int64_t* word, int64_t mask) { std::atomic_ref<int64_t>(*word).fetch_or(mask); }

// A locked head (bit 0 set) never matches the expected value, so a push
// waits until the pop that holds the lock has finished.
void lockfree_push(void** head, void* item, int64_t link_offset) {
  std::atomic_ref<uintptr_t> h = head_of(head);
  for (;;) {
    uintptr_t expected = h.load() & ~kLockBit;
    *link_of(item, link_offset) = reinterpret_cast<void*>(expected);
    if (h.compare_exchange_weak(expected, reinterpret_cast<uintptr_t>(item))) return;
  }
}

// Locks the head (bit 0), then replaces it by the taken item's link, which
// also clears the lock.
void* lockfree_pop(void** head, int64_t link_offset) {
  std::atomic_ref<uintptr_t> h = head_of(head);
  for (;;) {
    uintptr_t top = h.load() & ~kLockBit;
    if (top == 0) return nullptr;
    if (h.compare_exchange_weak(top, top | kLockBit)) {
      void* item = reinterpret_cast<void*>(top);
      h.store(reinterpret_cast<uintptr_t>(*link_of(item, link_offset)));
      return item;
    }
  }
}
