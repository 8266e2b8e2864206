// Records of one length written one after another into a block with stores
// that go around the cache, whole cache lines at a time.
//
// The observation read writes the record block once, in order; it is far
// larger than the cache when the time matters and is read only after the
// read. A plain store would first read each line of it in; a streaming
// store that covers only part of a line makes the processor write the line
// out in pieces. A record need not be a whole number of lines (23 values,
// 184 bytes, is not), so the records are made in a stretch that the cache
// holds, as many as end on a line, and the stretch goes out whole once they
// fill it. A block that does not start on a line, or whose records are too
// long for a stretch to hold such a run of them, has its records made where
// they lie in it, with plain stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

class StreamedRecords {
 public:
  // Records of `record_bytes` (a multiple of 8) go to `block`, the first at
  // its start.
  StreamedRecords(void* block, int32_t record_bytes)
      : next_(static_cast<char*>(block)), record_bytes_(static_cast<size_t>(record_bytes)) {
    const size_t run = record_bytes_ == 0 ? 0 : std::lcm(record_bytes_, kLine);
    const bool on_line = reinterpret_cast<uintptr_t>(block) % kLine == 0;
    if (block != nullptr && on_line && run > 0 && run <= kStretchRoom) stretch_bytes_ = kStretchRoom / run * run;
  }

  // Where the next record is to be made: it stays there until append_made().
  void* next_place() { return stretch_bytes_ == 0 ? next_ : stretch_ + gathered_; }

  // The record at next_place() is made: it is kept, the next one follows it.
  void append_made() {
    next_ += record_bytes_;
    if (stretch_bytes_ == 0) return;
    gathered_ += record_bytes_;
    if (gathered_ < stretch_bytes_) return;
    stream_stretch(next_ - gathered_);
    gathered_ = 0;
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
  // Room for the stretch: a few kilobytes, well inside the first-level
  // cache. The stretch takes as many whole runs of records that end on a
  // line as fit.
  static constexpr size_t kStretchRoom = 4096;

  void stream_stretch(char* to) const {
#if defined(__x86_64__)
    auto* target = reinterpret_cast<__m128i*>(to);
    const auto* source = reinterpret_cast<const __m128i*>(stretch_);
    const size_t stores = stretch_bytes_ / sizeof(__m128i);
#pragma GCC unroll 8
    for (size_t i = 0; i < stores; ++i) _mm_stream_si128(target + i, _mm_load_si128(source + i));
#else
    std::memcpy(to, stretch_, stretch_bytes_);
#endif
  }

  alignas(kLine) char stretch_[kStretchRoom];
  char* next_;                 // the next record's place in the block
  size_t record_bytes_;
  size_t stretch_bytes_ = 0;   // 0: the records are made in the block
  size_t gathered_ = 0;        // bytes of the stretch made: those before `next_`
};
