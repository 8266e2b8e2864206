/*
 * Measures UTF-8 text in characters, counting every byte that does not have the form 10xxxxxx.
 */
#include "design/syntax/text_measure.h"

namespace {
constexpr int32_t kUtf8MaxBytes = 4;
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }
}  // namespace

int32_t encoding_max_char_bytes() { return kUtf8MaxBytes; }

int32_t count_characters(const char* text, int32_t bytes) {
  int32_t n = 0;
  for (int32_t i = 0; i < bytes; ++i)
    if (!is_continuation_byte(text[i])) ++n;
  return n;
}

int32_t bytes_of_characters(const char* text, int32_t bytes, int32_t n) {
  int32_t seen = 0;
  for (int32_t i = 0; i < bytes; ++i) {
    if (!is_continuation_byte(text[i])) {
      // In the four bytes of "aéb", n = 2 returns 3, where b starts; n = 3 returns all 4.
      if (seen == n) return i;
      ++seen;
    }
  }
  return bytes;
}
