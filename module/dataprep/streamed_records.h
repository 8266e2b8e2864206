// Records written one after another into a block with stores that go
// around the cache, whole cache lines at a time.
//
// The observation read writes the record block once, in order; it is far
// larger than the cache when the time matters and is read only after the
// read. A plain store would first read each line of it in; a streaming
// store that covers only part of a line makes the processor write the line
// out in pieces. A record need not be a whole number of lines (23 values,
// 184 bytes, is not), so the records are gathered in a stretch of lines
// that the cache holds, and the stretch goes out whole once the records
// have filled it. A block that does not start on a line writes its records
// with plain stores: the streamed lines would reach before its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

class StreamedRecords {
 public:
  // Records go to `block`, the first at its start.
  explicit StreamedRecords(void* block)
      : next_(static_cast<char*>(block)), streamed_(reinterpret_cast<uintptr_t>(block) % kLine == 0) {}

  // Appends `bytes` from `source` after the records before.
  void append(const void* source, int32_t bytes) {
    const auto* from = static_cast<const char*>(source);
    size_t left = static_cast<size_t>(bytes);
    if (!streamed_) {
      std::memcpy(next_, from, left);
      next_ += left;
      return;
    }
    while (gathered_ + left >= kStretch) {
      const size_t taken = kStretch - gathered_;
      std::memcpy(stretch_ + gathered_, from, taken);
      stream_stretch(next_ - gathered_);
      next_ += taken;
      from += taken;
      left -= taken;
      gathered_ = 0;
    }
    std::memcpy(stretch_ + gathered_, from, left);
    gathered_ += left;
    next_ += left;
  }

  // Writes the records gathered since the last stretch went out and orders
  // the streamed stores before anything else reads the block.
  void finish() {
    if (gathered_ != 0) std::memcpy(next_ - gathered_, stretch_, gathered_);
    gathered_ = 0;
#if defined(__x86_64__)
    _mm_sfence();
#endif
  }

 private:
  static constexpr size_t kLine = 64;
  // Lines gathered before they go out: a few kilobytes, well inside the
  // first-level cache.
  static constexpr size_t kStretch = 32 * kLine;

  void stream_stretch(char* to) const {
#if defined(__x86_64__)
    auto* target = reinterpret_cast<__m128i*>(to);
    const auto* source = reinterpret_cast<const __m128i*>(stretch_);
#pragma GCC unroll 8
    for (size_t i = 0; i < kStretch / sizeof(__m128i); ++i) _mm_stream_si128(target + i, _mm_load_si128(source + i));
#else
    std::memcpy(to, stretch_, kStretch);
#endif
  }

  alignas(kLine) char stretch_[kStretch];
  size_t gathered_ = 0;  // bytes of the stretch filled: those before `next_`
  char* next_;
  bool streamed_;
};
