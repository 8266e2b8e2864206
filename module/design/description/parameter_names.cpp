/*
 * Gives each design column a name and a label. build_parameter_labels gathers the texts of
 * constructed entries, CLASS variables and continuous variables in a private pool, then links each
 * column to its level nodes through the effect's column_levels map, so the effects must be laid
 * out beforehand. Once the nodes' fragments are complete, the column texts are composed from them.
 * The finished texts are copied to the context's pool before the private pool is destroyed.
 */
#include "design/description/parameter_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/description/design_model.h"
#include "design/description/name_entries.h"
#include "design/description/name_fields.h"
#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "host/host_entries.h"
#include "host/text_routines.h"

namespace {

constexpr char kIntercept[] = "Intercept";
constexpr int32_t kPrivatePoolKind = 0;
constexpr int32_t kPrivatePoolBlock = 1024;

// The spaced form of short_stem, in labels.
const char* long_stem(int32_t param) {
  // This must cover the same codings as short_stem: fill_class_entry tests only that one and then
  // passes this result on as a format.
  switch (param) {
    case kParamOrthEffect: return "OEFF %d";
    case kParamOrthReference: return "OREF %d";
    case kParamPolynomial: return "POLY %d";
    case kParamOrthPolynomial: return "OPOLY %d";
    case kParamOrthOrdinal: return "OORD %d";
    case kParamOrthBath: return "OBATH %d";
    default: return nullptr;
  }
}

void set_stem(char* field, int32_t width, const char* stem, int32_t number) {
  char text[32];
  // The stem is a format with one %d. Six stem characters and the longest 32-bit integer make 17
  // characters, so the buffer holds the whole text and n is its true length.
  const int n = std::snprintf(text, sizeof text, stem, number);
  set_field(field, width, text, n);
}

// Level nodes whose four texts are all `text`.
void set_node_texts(LevelNameNode& node, NameEntry* owner, const char* text, int64_t length) {
  node.owner = owner;
  set_field(node.short_text, kShortNameField, text, length);
  set_field(node.long_text, kLongLabelField, text, length);
  // The suffixes start as copies of the level texts; fill_class_entry overwrites them for codings
  // that have a stem.
  std::memcpy(node.short_suffix, node.short_text, kShortNameField);
  std::memcpy(node.long_suffix, node.long_text, kLongLabelField);
}

void fill_constructed_entry(HostPool* pool, const ConstructedEffectEntry& entry, NameEntry& name) {
  set_field(name.name, kShortNameField, entry.name, entry.name_length);
  set_field(name.long_name, kLongLabelField, entry.name, entry.name_length);
  // The prefix lengths are not set here, so they keep the -1 from allocate_name_entries and the
  // default rules apply.
  name.format_width = 0;
  name.node_count = entry.column_count;
  name.nodes = allocate_array<LevelNameNode>(pool, entry.column_count);
  for (int32_t k = 0; k < entry.column_count; ++k) {
    const char* label = entry.labels != nullptr ? entry.labels[k] : nullptr;
    // Without a length array the label's length is measured; a missing label gives length 0 in the
    // next call.
    const int64_t length = entry.label_lengths != nullptr ? entry.label_lengths[k] : safe_strlen(label);
    set_node_texts(name.nodes[k], &name, label, label != nullptr ? length : 0);
  }
}

void fill_class_entry(HostPool* pool, const ClassVariable& c, NameEntry& name) {
  const VariableEntry* v = c.variable;
  set_field(name.name, kShortNameField, v->name, v->name_length);
  if (v->label != nullptr && v->label_length > 0)
    set_field(name.long_name, kLongLabelField, v->label, v->label_length);
  else
    set_field(name.long_name, kLongLabelField, v->name, v->name_length);
  name.format_width = v->format_width;
  name.name_prefix_length = c.name_prefix_length;
  name.label_prefix_length = c.label_prefix_length;
  name.node_count = c.level_count;
  name.nodes = allocate_array<LevelNameNode>(pool, c.level_count);
  for (int32_t k = 0; k < c.level_count; ++k) {
    LevelNameNode& node = name.nodes[k];
    set_node_texts(node, &name, c.level_texts[k], c.level_lengths[k]);
    // Only the suffixes, which crossed members use, take the stem; the level texts remain for
    // nested members. Numbers start at 1, so under the orthogonal polynomial coding node 0 gets
    // "OPOLY1" in names and "OPOLY 1" in labels.
    if (const char* stem = short_stem(c.param)) {
      set_stem(node.short_suffix, kShortNameField, stem, k + 1);
      set_stem(node.long_suffix, kLongLabelField, long_stem(c.param), k + 1);
    }
  }
}

// An index outside the entry's nodes gives null, so a column's node list can contain null
// pointers.
LevelNameNode* node_at(const NameEntry& entry, int32_t index) {
  return index >= 0 && index < entry.node_count ? &entry.nodes[index] : nullptr;
}

// The column entries of one effect: the level nodes named by each row of
// its column-to-level map, and its continuous variables.
void fill_effect_columns(HostPool* pool, const DesignModel* design, const ModelEffect& e, NameEntry* names,
                         NumericNameEntry* numeric, ColumnNameEntry* columns) {
  // The columns of an effect share this one array of variables, as they differ only in their level
  // nodes.
  NumericNameEntry** variables = allocate_array<NumericNameEntry*>(pool, e.continuous_count);
  for (int32_t k = 0; k < e.continuous_count; ++k) variables[k] = &numeric[e.continuous[k]];
  const int32_t members = e.constructed_count + e.class_count;
  for (int32_t j = 0; j < e.column_count; ++j) {
    ColumnNameEntry& column = columns[e.first_column + j];
    std::memset(column.short_name, ' ', kShortNameField);
    std::memset(column.long_label, ' ', kLongLabelField);
    column.numeric = variables;
    column.numeric_count = e.continuous_count;
    // Nodes before this count belong to constructed and crossed members, those from it on to
    // nested members.
    column.leading_count = e.constructed_count + e.crossed_count;
    if (members == 0 || e.column_levels == nullptr) continue;
    const int32_t* row = e.column_levels + static_cast<int64_t>(j) * e.map_row_width;
    column.level_nodes = allocate_array<LevelNameNode*>(pool, members);
    column.level_node_count = members;
    for (int32_t l = 0; l < e.constructed_count; ++l) column.level_nodes[l] = node_at(names[e.constructed[l]], row[l]);
    // The names array holds the constructed entries first, so CLASS indices are shifted by their
    // number: with 2 constructed entries, CLASS variable 1 is names[3].
    for (int32_t i = 0; i < e.class_count; ++i)
      column.level_nodes[e.constructed_count + i] =
          node_at(names[design->entry_count + e.class_members[i]], row[e.constructed_count + i]);
  }
}

// The intercept column: the intercept effect (no members of any kind) as
// effect 0 of a design without the no-intercept flag.
bool is_intercept_column(const DesignModel* design, int32_t column) {
  if (column != 0 || (design->flags & kDesignNoIntercept) != 0 || design->effect_count == 0) return false;
  const ModelEffect& e = design->effects[0];
  return e.continuous_count == 0 && e.class_count == 0 && e.constructed_count == 0;
}

}  // namespace

// Null means that the coding has no stem and the level's own text names the column.
const char* short_stem(int32_t param) {
  switch (param) {
    case kParamOrthEffect: return "OEFF%d";
    case kParamOrthReference: return "OREF%d";
    case kParamPolynomial: return "POLY%d";
    case kParamOrthPolynomial: return "OPOLY%d";
    case kParamOrthOrdinal: return "OORD%d";
    case kParamOrthBath: return "OBATH%d";
    default: return nullptr;
  }
}

NameEntry* allocate_name_entries(int32_t count, HostPool* pool) {
  auto* entries = allocate_array<NameEntry>(pool, count);
  for (int32_t i = 0; i < count && entries != nullptr; ++i) {
    std::memset(entries[i].name, ' ', kShortNameField);
    std::memset(entries[i].long_name, ' ', kLongLabelField);
    entries[i].name_prefix_length = -1;
    entries[i].label_prefix_length = -1;
  }
  return entries;
}

// Estimates the bytes for one column: its working record, a node pointer per member, the two
// result pointers, and the longest name and label with terminators, 33 + 257 = 290 characters. The
// member term is computed as a double, so it cannot wrap.
double parameter_name_bytes(int32_t members) {
  return sizeof(ColumnNameEntry) + static_cast<double>(members) * sizeof(LevelNameNode*) + 2 * sizeof(char*) +
         (kShortNameField + 1) + (kLongLabelField + 1);
}

// build_parameter_labels only ever raises the two maxima, so they are cleared here; a direct call
// to it continues from the values already in the design.
int32_t build_parameter_names(DesignContext* context, int32_t, const int32_t*) {
  context->design->longest_name = 0;
  context->design->longest_label = 0;
  return build_parameter_labels(context);
}

int32_t build_parameter_labels(DesignContext* context) {
  DesignModel* design = context->design;
  HostPool* work = create_pool_or_end_step(kPrivatePoolBlock, kPrivatePoolKind, "the parameter names");
  const int32_t limit = parameter_name_limit();

  const int32_t entry_count = design->entry_count + design->class_count;
  NameEntry* names = allocate_name_entries(entry_count, work);
  for (int32_t i = 0; i < design->entry_count; ++i) fill_constructed_entry(work, design->entries[i], names[i]);
  // A class without levels or without a variable is not filled in but still keeps its slot, so
  // that the entry_count offset holds for the classes after it.
  for (int32_t i = 0; i < design->class_count; ++i)
    if (design->classes[i].level_count > 0 && design->classes[i].variable != nullptr)
      fill_class_entry(work, design->classes[i], names[design->entry_count + i]);

  auto* numeric = allocate_array<NumericNameEntry>(work, design->continuous_count);
  for (int32_t k = 0; k < design->continuous_count; ++k) {
    const VariableEntry* v = design->continuous[k].variable;
    NumericNameEntry& n = numeric[k];
    set_field(n.name, kShortNameField, v != nullptr ? v->name : nullptr, v != nullptr ? v->name_length : 0);
    n.has_label = v != nullptr && v->label != nullptr && v->label_length > 0;
    set_field(n.label, kLongLabelField, n.has_label ? v->label : nullptr, n.has_label ? v->label_length : 0);
  }

  auto* columns = allocate_array<ColumnNameEntry>(work, design->column_count);
  for (int32_t r = 0; r < design->effect_count; ++r)
    fill_effect_columns(work, design, design->effects[r], names, numeric, columns);
  // The columns already point at the nodes, so completing the nodes in place is enough for them to
  // see the final pieces. This must come before build_column_names, which reads those pieces.
  build_level_name_fragments(names, entry_count);
  build_column_names(columns, design->column_count);

  // The results must outlive the private pool, so the arrays and the texts come from the context's
  // pool.
  HostPool* pool = context->input->pool;
  design->parameter_names = allocate_array<char*>(pool, design->column_count);
  design->parameter_labels = allocate_array<char*>(pool, design->column_count);
  for (int32_t j = 0; j < design->column_count; ++j) {
    const ColumnNameEntry& column = columns[j];
    char*& name = design->parameter_names[j];
    char*& label = design->parameter_labels[j];
    // The intercept has no members or variables to compose a name from, so it gets a fixed text.
    if (is_intercept_column(design, j)) {
      name = copy_text_to_pool(pool, kIntercept, sizeof kIntercept - 1);
      label = copy_text_to_pool(pool, kIntercept, sizeof kIntercept - 1);
    } else {
      // The check may lengthen the name within the field (a leading '_').
      char field[kShortNameField];
      std::memcpy(field, column.short_name, sizeof field);
      // A name that is blank within the limit skips the check and is stored with length 0.
      if (trimmed_length(field, limit) > 0) host_check_name(0, field, limit);
      name = copy_text_to_pool(pool, field, trimmed_length(field, limit));
      label = copy_text_to_pool(pool, column.long_label, trimmed_length(column.long_label, kLongLabelField));
    }
    // strlen relies on the pool copies being terminated, unlike the blank-padded fields they come
    // from.
    design->longest_name = std::max(design->longest_name, static_cast<int32_t>(std::strlen(name)));
    design->longest_label = std::max(design->longest_label, static_cast<int32_t>(std::strlen(label)));
  }
  // This releases the entries, nodes and columns together, so nothing stored in the design may
  // point into them.
  host_destroy_pool(work);
  return 0;
}
