/*
 * Fills and extends fixed-width text fields, where the end of the held text is found by trimming
 * trailing blanks, so a field must be set or blanked before anything is appended to it.
 */
#include "design/description/name_fields.h"

#include <algorithm>
#include <cstring>

#include "host/text_routines.h"

void set_field(char* field, int32_t width, const char* text, int64_t length) {
  copy_padded(text, static_cast<int32_t>(std::clamp<int64_t>(length, 0, width)), field, width);
}

namespace {

// Writes `text` at `position` of the field, cut at `width`; returns the
// position after it.
int64_t write_at(char* field, int32_t width, int64_t position, const char* text, int64_t length) {
  const int64_t n = std::clamp<int64_t>(length, 0, width - std::min<int64_t>(position, width));
  if (n > 0) std::memmove(field + position, text, static_cast<size_t>(n));
  return position + n;
}

}  // namespace

void append_to_field(char* field, int32_t width, const char* text, int64_t length) {
  write_at(field, width, trimmed_length(field, width), text, length);
}

void grow_label(char* label, int32_t width, const char* part, int64_t length) {
  const int64_t part_length = trimmed_length(part, length);
  int64_t position = trimmed_length(label, width);
  // The position advances only by what fitted, so a separator cut at the width leaves no room for
  // the part.
  if (position > 0 && part_length > 0) position = write_at(label, width, position, " * ", 3);
  write_at(label, width, position, part, part_length);
}
