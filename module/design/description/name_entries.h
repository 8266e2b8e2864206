// Working records of the parameter names: one NameEntry per constructed
// entry and per CLASS variable with its level nodes, one NumericNameEntry
// per continuous variable and one ColumnNameEntry per design column. They
// live in a private pool for one naming run. Texts are blank-padded fields
// without terminators.
#pragma once

#include <cstdint>

struct HostPool;

inline constexpr int32_t kShortNameField = 32;   // names: the first L characters are used
inline constexpr int32_t kLongLabelField = 256;  // labels

struct NameEntry;

// One level of a CLASS variable or one column of a constructed entry.
struct LevelNameNode {
  char short_text[kShortNameField];
  char long_text[kLongLabelField];     // becomes "label level" for nested members
  char short_suffix[kShortNameField];  // what a crossed member adds to a name
  char long_suffix[kLongLabelField];   // what a crossed member adds to a label
  NameEntry* owner;
  char short_piece[kShortNameField];   // what a nested member adds to a name
};

struct NameEntry {
  char name[kShortNameField];
  char long_name[kLongLabelField];     // the variable's label, else its name
  int32_t format_width;                // declared format width, 0 without a format
  int32_t name_prefix_length;          // CPREFIX=, negative: the default rule
  int32_t label_prefix_length;         // LPREFIX=, negative: the default rule
  int32_t node_count;
  LevelNameNode* nodes;                // level (or column) order
};

struct NumericNameEntry {
  char name[kShortNameField];
  char label[kLongLabelField];         // blank without a label
  bool has_label;
};

struct ColumnNameEntry {
  char short_name[kShortNameField];
  char long_label[kLongLabelField];
  LevelNameNode** level_nodes;         // constructed and crossed members first, then nested
  NumericNameEntry** numeric;
  int32_t level_node_count;
  int32_t numeric_count;
  int32_t leading_count;               // level nodes of constructed and crossed members
};

// `count` entries from `pool`, names blank, both prefix lengths -1; null
// when the pool refuses.
NameEntry* allocate_name_entries(int32_t count, HostPool* pool);

// Completes the level nodes of every entry: the labels with the variable's
// label in front, the suffixes and the name pieces, repaired under the
// host's variable-name rule.
void build_level_name_fragments(NameEntry* entries, int32_t count);

// Composes every column's short name and long label from its level nodes
// and continuous variables.
void build_column_names(ColumnNameEntry* columns, int64_t count);

// The number of characters of the entry's name that prefix its pieces, for
// names of at most `limit` characters.
int32_t name_prefix_used(const NameEntry& entry, int32_t limit);

// The host's longest variable name, within the short name field.
int32_t parameter_name_limit();
