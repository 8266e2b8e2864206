// The short name and the long label of every design column, from the
// level nodes of its members and its continuous variables:
//  - constructed and crossed members add their name prefix and short
//    suffix to the name and their long suffix to the label;
//  - nested members add their short piece to the name and their long level
//    text to the label;
//  - continuous variables add their names to the end of the name, each cut
//    so that every later variable keeps at least one character, and their
//    labels (or names) to the label, joined by " * ".
#include <algorithm>
#include <cstring>

#include "design/description/name_entries.h"
#include "design/description/name_fields.h"
#include "host/text_routines.h"

namespace {

// A suffix field that begins with a NUL is empty.
int64_t suffix_length(const char* field, int32_t width) {
  return field[0] == '\0' ? 0 : trimmed_length(field, width);
}

void compose_column(ColumnNameEntry& column, int32_t limit) {
  char name[kShortNameField];
  char continuous_part[kShortNameField];
  char label[kLongLabelField];
  char continuous_label[kLongLabelField];
  std::memset(name, ' ', sizeof name);
  std::memset(continuous_part, ' ', sizeof continuous_part);
  std::memset(label, ' ', sizeof label);
  std::memset(continuous_label, ' ', sizeof continuous_label);

  for (int32_t k = 0; k < column.level_node_count; ++k) {
    const LevelNameNode* node = column.level_nodes[k];
    if (node == nullptr) continue;
    if (k < column.leading_count) {
      char piece[kShortNameField];
      const NameEntry& owner = *node->owner;
      set_field(piece, kShortNameField, owner.name, std::min(name_prefix_used(owner, limit), limit));
      append_to_field(piece, limit, node->short_suffix, suffix_length(node->short_suffix, limit));
      append_to_field(name, limit, piece, trimmed_length(piece, limit));
      grow_label(label, kLongLabelField, node->long_suffix, suffix_length(node->long_suffix, kLongLabelField));
    } else {
      append_to_field(name, limit, node->short_piece, trimmed_length(node->short_piece, limit));
      grow_label(label, kLongLabelField, node->long_text, kLongLabelField);
    }
  }

  const int32_t count = column.numeric_count;
  for (int32_t k = 0; k < count; ++k) {
    const NumericNameEntry& variable = *column.numeric[k];
    // Room for this variable, keeping one character for each one after it.
    const int64_t room = limit - trimmed_length(name, limit) - trimmed_length(continuous_part, limit) - (count - 1 - k);
    if (room > 0) append_to_field(continuous_part, limit, variable.name, std::min(room, int64_t{kShortNameField}));
    // An unlabelled variable alone in its column adds nothing to the label.
    const bool lone = count == 1 && column.level_node_count == 0;
    if (variable.has_label || lone)
      grow_label(continuous_label, kLongLabelField, variable.label, kLongLabelField);
    else
      grow_label(continuous_label, kLongLabelField, variable.name, kShortNameField);
  }

  append_to_field(name, limit, continuous_part, trimmed_length(continuous_part, limit));
  std::memcpy(column.short_name, name, sizeof name);
  grow_label(label, kLongLabelField, continuous_label, kLongLabelField);
  std::memcpy(column.long_label, label, sizeof label);
}

}  // namespace

void build_column_names(ColumnNameEntry* columns, int64_t count) {
  const int32_t limit = parameter_name_limit();
  for (int64_t j = 0; j < count; ++j) compose_column(columns[j], limit);
}
