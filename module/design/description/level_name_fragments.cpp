// The level nodes of the parameter names. For every CLASS level (or
// constructed column) a node holds the texts that name a column:
//  - the long level text and long suffix: the variable's label (or name),
//    one blank and the level text, within 256 characters;
//  - the short suffix: the level text (or the orthogonal code's stem),
//    what a crossed member adds after its name prefix;
//  - the short piece: the name prefix and the level text, what a nested
//    member adds.
// Level texts that look like numbers ("1.5", "-2") get letters for the
// characters a variable name may not hold, unless VALIDVARNAME=ANY; every
// piece then passes the host's name check.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "design/description/name_entries.h"
#include "design/description/name_fields.h"
#include "host/status_check.h"
#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/text_routines.h"

namespace {

constexpr char kNumberCharacters[] = "1234567890.-+E";

bool validvarname_is_any() {
  const char* text = nullptr;
  int32_t length = 8;
  const HostStatus status =
      host_get_text_option("VALIDVARNAME", 12, 0, 0, 0, &text, &length, 0, current_program_context());
  check_host_call(status);
  if (status != 0 || text == nullptr) return false;
  if (length < 3) return false;
  return std::toupper(static_cast<unsigned char>(text[0])) == 'A' &&
         std::toupper(static_cast<unsigned char>(text[1])) == 'N' &&
         std::toupper(static_cast<unsigned char>(text[2])) == 'Y';
}

// A text made only of digits, '.', '-', '+' and 'E' (and not beginning
// with 'E') gets 'P' for '+', 'N' for '-', 'D' for '.'.
void repair_number_like(char* text, int32_t width) {
  const auto n = static_cast<int32_t>(trimmed_length(text, width));
  if (n == 0 || text[0] == 'E') return;
  for (int32_t i = 0; i < n; ++i)
    if (text[i] == '\0' || std::strchr(kNumberCharacters, text[i]) == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') continue;
    text[i] = c == '+' ? 'P' : c == '-' ? 'N' : c == '.' ? 'D' : '_';
  }
}

// Blanks the field from its first NUL on and left-justifies it.
void tidy_short_field(char* field, int32_t width) {
  if (void* nul = std::memchr(field, '\0', static_cast<size_t>(width)))
    std::memset(nul, ' ', static_cast<size_t>(field + width - static_cast<char*>(nul)));
  justify_field(field, width, 'l', nullptr, nullptr);
}

// field := the first l characters of the entry's long name, a blank when
// the label prefix is not empty, and the first t characters of the
// field's own text of `text_length` characters; l and t shrink so that
// the whole fits 256 characters.
void prefix_long_text(const NameEntry& entry, int32_t prefix, char* field, int32_t text_length) {
  int32_t t = text_length;
  int32_t l = prefix;
  if (entry.label_prefix_length < 0 && prefix + 1 + t > kLongLabelField) {
    if (t > 127) {
      if (prefix <= 128) {
        t = 255 - prefix;
      } else {
        t = 127;
        l = 128;
      }
    } else if (prefix > 128) {
      l = 255 - t;
    }
  }
  while (l + 1 + t > kLongLabelField) {
    if (t <= l && l > 8) --l;
    if (l <= t && t > 8) --t;
  }
  char composed[kLongLabelField];
  set_field(composed, kLongLabelField, entry.long_name, l);
  int32_t position = l;
  if (prefix != 0) composed[position++] = ' ';
  std::memcpy(composed + position, field, static_cast<size_t>(std::min(t, kLongLabelField - position)));
  std::memcpy(field, composed, kLongLabelField);
}

}  // namespace

int32_t parameter_name_limit() { return std::clamp(host_max_name_length(), 1, kShortNameField); }

int32_t name_prefix_used(const NameEntry& entry, int32_t limit) {
  int32_t c = entry.name_prefix_length < 0 ? limit - std::min(std::max(2, entry.format_width), limit)
                                           : entry.name_prefix_length;
  if (c != 0) c = std::min(c, static_cast<int32_t>(trimmed_length(entry.name, kShortNameField)));
  return c;
}

void build_level_name_fragments(NameEntry* entries, int32_t count) {
  const int32_t limit = parameter_name_limit();
  const bool repair = !validvarname_is_any();
  for (int32_t i = 0; i < count; ++i) {
    NameEntry& entry = entries[i];
    const int32_t c = name_prefix_used(entry, limit);
    const auto long_name_length = static_cast<int32_t>(trimmed_length(entry.long_name, kLongLabelField));
    const int32_t prefix = entry.label_prefix_length >= 0 && entry.label_prefix_length < long_name_length
                               ? entry.label_prefix_length
                               : long_name_length;
    for (int32_t k = 0; k < entry.node_count; ++k) {
      LevelNameNode& node = entry.nodes[k];
      prefix_long_text(entry, prefix, node.long_text,
                       static_cast<int32_t>(trimmed_length(node.long_text, kLongLabelField)));
      prefix_long_text(entry, prefix, node.long_suffix,
                       node.long_suffix[0] == '\0'
                           ? 0
                           : static_cast<int32_t>(trimmed_length(node.long_suffix, kLongLabelField)));
      if (node.short_suffix[0] != '\0') {
        tidy_short_field(node.short_suffix, limit);
        if (repair) repair_number_like(node.short_suffix, limit);
      }
      char level_text[kShortNameField];
      std::memcpy(level_text, node.short_text, kShortNameField);
      tidy_short_field(level_text, limit);
      if (repair) repair_number_like(level_text, limit);

      set_field(node.short_piece, kShortNameField, entry.name, std::min(c, limit));
      append_to_field(node.short_piece, limit, level_text, trimmed_length(level_text, limit));
      host_check_name(0, node.short_piece, limit);
    }
  }
}
