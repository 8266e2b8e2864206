// An allocator for the values of a stretch being read: a block of 64 KiB or
// more is mapped from the system and unmapped when freed, smaller ones come
// from the heap. The parse threads' own heaps would keep the large blocks,
// freed once their values are joined to the columns, for the rest of the run.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <limits>
#include <new>

namespace rt {

template <class T>
class MappedAllocator {
 public:
  using value_type = T;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) {}

  T* allocate(size_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = count * sizeof(T);
    if (bytes < kMappedBytes) return static_cast<T*>(::operator new(bytes));
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kMappedBytes)
      ::operator delete(block);
    else
      ::munmap(block, bytes);
  }

  friend bool operator==(const MappedAllocator&, const MappedAllocator&) { return true; }

 private:
  static constexpr size_t kMappedBytes = size_t{64} << 10;
};

}  // namespace rt
