/*
 * Logs generator states as numbered hexadecimal words, fills states from seed bytes of any length,
 * and tests for an all-zero state. Words are copied out with memcpy, so a state needs no
 * particular alignment.
 */
#include "rng/state_words.h"

#include <cstring>

#include "rng/library_logger.h"
#include "rng/murmur_hash.h"

namespace {

// Line formats by entries on the line (1 to 4).
constexpr const char* kLines32[] = {
    "   %3i: %8x",
    "   %3i: %8x  %3i: %8x",
    "   %3i: %8x  %3i: %8x  %3i: %8x",
    "   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x",
};
constexpr const char* kLines64[] = {
    "   %3i: %16llx",
    "   %3i: %16llx  %3i: %16llx",
    "   %3i: %16llx  %3i: %16llx  %3i: %16llx",
    "   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx",
};

uint64_t word_at(const unsigned char* state, int32_t word_bytes, int64_t index) {
  if (word_bytes == 4) {
    uint32_t w;
    std::memcpy(&w, state + 4 * index, 4);
    return w;
  }
  uint64_t w;
  std::memcpy(&w, state + 8 * index, 8);
  return w;
}

}  // namespace

void dump_state_words(const void* state, int64_t state_bytes, int32_t word_bits, int64_t count) {
  if (rng_logger() == nullptr) return;
  const auto* bytes = static_cast<const unsigned char*>(state);
  const int32_t word_bytes = word_bits / 8;
  const int64_t words = state_bytes / word_bytes;
  // The count is clamped to 0 and the words present. With 16 words and a count of 10, lines of 4,
  // 4 and 2 entries follow, then the omission line.
  const int64_t n = count < words ? (count > 0 ? count : 0) : words;
  const char* const* lines = word_bytes == 4 ? kLines32 : kLines64;
  for (int64_t i = 0; i < n; i += 4) {
    const int64_t on_line = n - i < 4 ? n - i : 4;
    int32_t index[4] = {};
    unsigned long long value[4] = {};
    for (int64_t j = 0; j < on_line; ++j) {
      index[j] = static_cast<int32_t>(i + j);
      value[j] = word_at(bytes, word_bytes, i + j);
    }
    // All four entries are passed each time; the format chosen by on_line reads only the first
    // ones, and the rest are zeros.
    if (word_bytes == 4)
      rng_log_line(0, lines[on_line - 1], index[0], static_cast<uint32_t>(value[0]), index[1],
                   static_cast<uint32_t>(value[1]), index[2], static_cast<uint32_t>(value[2]), index[3],
                   static_cast<uint32_t>(value[3]));
    else
      rng_log_line(0, lines[on_line - 1], index[0], value[0], index[1], value[1], index[2], value[2],
                   index[3], value[3]);
  }
  if (count < words) dump_omission_line();
}

void dump_omission_line() { rng_log_line(0, "        Further elements omitted."); }

// The result tells how the state was filled: 0 nothing given, 1 only the given bytes written, 2
// filled from the input alone, 3 input repeated, 4 input extended. Bit 2 of `mode` is tested
// before bit 1.
int32_t seed_state_from_bytes(void* state, int64_t seed_bytes, const void* bytes, int64_t count,
                              int32_t mode) {
  auto* target = static_cast<unsigned char*>(state);
  const auto* source = static_cast<const unsigned char*>(bytes);
  if (count <= 0) return 0;
  if (count >= seed_bytes) {
    std::memcpy(target, source, seed_bytes);
    return 2;
  }
  if (mode & 2) {
    // The last copy is cut to fit: 6 bytes into 16 are copied as 6, 6 and 4.
    for (int64_t at = 0; at < seed_bytes; at += count)
      std::memcpy(target + at, source, seed_bytes - at < count ? seed_bytes - at : count);
    return 3;
  }
  std::memcpy(target, source, count);
  if (mode & 1) return 1;
  const int64_t word_bytes = seed_bytes >= 8 ? 8 : 4;
  // A short first word is padded with zeros so that the hashing below does not read old state
  // bytes.
  if (count < word_bytes) std::memset(target + count, 0, word_bytes - count);
  if (word_bytes == 8) {
    // Each further word is the hash of the word `given` places before it: 16 bytes into 32 make
    // words 2 and 3 from words 0 and 1. An incomplete word after the first is overwritten, so of
    // 12 bytes only the first 8 count.
    const int64_t given = count / 8 > 0 ? count / 8 : 1;
    for (int64_t j = given; j < seed_bytes / 8; ++j) {
      uint64_t w;
      std::memcpy(&w, target + 8 * (j - given), 8);
      w = fmix64(w);
      std::memcpy(target + 8 * j, &w, 8);
    }
  }
  return 4;
}

// An empty range counts as zero.
bool state_is_zero(const void* state, int64_t n) {
  const auto* bytes = static_cast<const unsigned char*>(state);
  for (int64_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}
