// Arrays of many megabytes for the runtime's own passes. Each lives in an
// anonymous mapping of its own, aligned and advised for the system's large
// pages where it spans them: the system then maps it a large page at a time
// instead of faulting each small page in on first touch, which costs more
// than the copying for arrays of this size. The values start as zero bytes;
// the memory goes back to the system when the array ends.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace rt {

// Maps `bytes` (more than zero) zeroed bytes; throws std::bad_alloc when the
// system refuses.
void* map_large_block(size_t bytes, size_t* mapped_bytes, void** mapping);
void unmap_large_block(void* mapping, size_t mapped_bytes);

template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(size_t count) : count_(count) {
    if (count > 0) {
      if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
      data_ = static_cast<T*>(map_large_block(count * sizeof(T), &mapped_bytes_, &mapping_));
    }
  }
  ~LargeArray() {
    if (mapping_ != nullptr) unmap_large_block(mapping_, mapped_bytes_);
  }
  LargeArray(LargeArray&& other) noexcept { swap(other); }
  LargeArray& operator=(LargeArray&& other) noexcept {
    LargeArray gone(std::move(other));
    swap(gone);
    return *this;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return count_; }
  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  void swap(LargeArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    std::swap(mapping_, other.mapping_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
  }

  T* data_ = nullptr;
  size_t count_ = 0;
  void* mapping_ = nullptr;
  size_t mapped_bytes_ = 0;
};

}  // namespace rt
