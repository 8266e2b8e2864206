// One column per constructed effect with labels, then one per CLASS
// variable, each used by some model effect, in their model order: a
// constructed effect's column shows the label of the column's member, a
// CLASS variable's its formatted level (whatever the parameterisation),
// as the effect's column-to-level map gives them.
#include "bayes/report/parm_info_table.h"

#include <algorithm>
#include <cstring>

#include "bayes/report/report_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/table_definition.h"
#include "host/table_instance.h"
#include "host/text_routines.h"

namespace {

// Builds the table in two passes: the first decides which constructed effects and CLASS variables
// get a column and how wide it is, the second fills one row per design column. The cells of the
// value columns lie end to end in one character buffer that the table columns point into, so a row
// is made by blanking that buffer, copying texts into its fields and emitting. `by_member` leads
// from a model member to its column, constructed entries first and CLASS variables after them. No
// host object is created until the allocations have succeeded.
struct ValueColumn {
  const char* name;
  int32_t name_length;
  int32_t width;
  char* field;
};

// Members are compared by their index in `d->classes`, so a variable that occurs only within an
// interaction still counts as used.
bool class_used(const DesignModel* d, int32_t v) {
  for (int32_t e = 0; e < d->effect_count; ++e) {
    const ModelEffect& effect = d->effects[e];
    if (std::find(effect.class_members, effect.class_members + effect.class_count, v) !=
        effect.class_members + effect.class_count)
      return true;
  }
  return false;
}

// An entry whose labels are all empty is refused even if an effect uses it, as its column would
// have width 0. Its `by_member` pointer then stays null, which copy_into accepts.
bool entry_used(const DesignModel* d, int32_t k) {
  if (d->entries[k].max_label_length <= 0) return false;
  for (int32_t e = 0; e < d->effect_count; ++e) {
    const ModelEffect& effect = d->effects[e];
    if (std::find(effect.constructed, effect.constructed + effect.constructed_count, k) !=
        effect.constructed + effect.constructed_count)
      return true;
  }
  return false;
}

// Cuts a text longer than the column and takes a negative length as 0. It does not pad, so the
// field must be blank beforehand: a text of 3 in a column of width 8 leaves bytes 3 to 7 as they
// were.
void copy_into(const char* text, int32_t length, ValueColumn* column) {
  if (column == nullptr || text == nullptr) return;
  std::memcpy(column->field, text, static_cast<size_t>(std::clamp(length, 0, column->width)));
}

}  // namespace

void write_parm_info_table(ProcedureState* state, const DesignModel* d, const ColumnNameRef* names) {
  const int32_t members = d->entry_count + d->class_count;
  if (members == 0) return;
  GroupArrays arrays(&state->ledger);
  // Per constructed entry, then per CLASS variable: its column, or null.
  auto** by_member = arrays.make<ValueColumn*>(members, "the ParmInfo table");
  auto* columns = arrays.make<ValueColumn>(members, "the ParmInfo table");
  if (arrays.failed()) return;
  int32_t count = 0, total = 0;
  // `count` is both the next free slot and the number of columns so far. The pointers kept in
  // `by_member` stay valid because `columns` was allocated for all members at once.
  for (int32_t k = 0; k < d->entry_count; ++k)
    if (entry_used(d, k)) {
      const ConstructedEffectEntry& entry = d->entries[k];
      columns[count] = ValueColumn{entry.name, entry.name_length, entry.max_label_length, nullptr};
      by_member[k] = &columns[count++];
    }
  for (int32_t v = 0; v < d->class_count; ++v)
    if (class_used(d, v)) {
      const ClassVariable& c = d->classes[v];
      // A level width of 0 is raised to 1, so a used CLASS variable keeps its column, unlike a
      // constructed effect without labels.
      columns[count] = ValueColumn{c.variable->name, static_cast<int32_t>(c.variable->name_length),
                                   std::max(c.level_width, 1), nullptr};
      by_member[d->entry_count + v] = &columns[count++];
    }
  // Members may exist without any effect using them, which the test of `members` above does not
  // catch.
  if (count == 0) return;
  // Widths are fixed when the columns are declared, so the longest name must be found before any
  // row is written.
  int32_t name_width = kLeastNameWidth, effect_width = 1;
  for (int32_t j = 0; j < d->column_count; ++j) name_width = std::max(name_width, names[j].length);
  for (int32_t e = 0; e < d->effect_count; ++e)
    effect_width = std::max(effect_width, static_cast<int32_t>(std::strlen(d->effects[e].name)));
  for (int32_t i = 0; i < count; ++i) total += columns[i].width;
  char* parameter = arrays.make<char>(name_width, "the ParmInfo table");
  char* effect_name = arrays.make<char>(effect_width, "the ParmInfo table");
  char* values = arrays.make<char>(total, "the ParmInfo table");
  if (arrays.failed()) return;
  HostObject* table = nullptr;
  create_table_object(&state->output, &table, "ParmInfo", catalogue_label(kLabelParmInfo));
  ColumnSpec p{kColumnCharacter, "Parameter", parameter};
  p.width = name_width;
  add_table_column(table, p);
  ColumnSpec e{kColumnCharacter, "Effect", effect_name};
  e.width = effect_width;
  add_table_column(table, e);
  // Fields follow one another without gaps or terminators: widths 8, 3 and 5 give offsets 0, 8 and
  // 11 in a buffer of 16.
  int32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    columns[i].field = values + offset;
    offset += columns[i].width;
    ColumnSpec c{kColumnCharacter, columns[i].name, columns[i].field};
    c.name_length = columns[i].name_length;
    c.width = columns[i].width;
    c.column_template = "ClassValue";
    add_table_column(table, c);
  }
  end_table_columns(table);
  HostObject* instance = open_table_instance(state->output.output_manager, table, "Quor.Tolma.ParmInfo");
  for (int32_t k = 0; k < d->effect_count; ++k) {
    const ModelEffect& effect = d->effects[k];
    copy_padded(effect.name, static_cast<int32_t>(std::strlen(effect.name)), effect_name, effect_width);
    for (int32_t j = 0; j < effect.column_count; ++j) {
      const int32_t column = effect.first_column + j;
      copy_padded(names[column].text, names[column].length, parameter, name_width);
      // Clears the previous row's texts, since copy_into writes only the bytes it has and skips
      // members this effect lacks.
      std::memset(values, ' ', static_cast<size_t>(total));
      // The map holds `map_row_width` entries per column of the effect: with a width of 3, column
      // j = 2 starts at entry 6. An effect without a map gets a row with blank values.
      const int32_t* levels = effect.column_levels != nullptr
                                  ? effect.column_levels + static_cast<int64_t>(j) * effect.map_row_width
                                  : nullptr;
      for (int32_t m = 0; levels != nullptr && m < effect.constructed_count; ++m) {
        const ConstructedEffectEntry& entry = d->entries[effect.constructed[m]];
        const int32_t label = levels[m];
        // A label index outside the entry's range leaves the cell blank.
        if (entry.labels != nullptr && label >= 0 && label < entry.column_count)
          copy_into(entry.labels[label], entry.label_lengths[label], by_member[effect.constructed[m]]);
      }
      for (int32_t m = 0; levels != nullptr && m < effect.class_count; ++m) {
        const int32_t v = effect.class_members[m];
        const ClassVariable& c = d->classes[v];
        // The CLASS levels follow the constructed ones in the map row, so with one constructed
        // member the first CLASS level is `levels[1]`.
        const int32_t level = levels[effect.constructed_count + m];
        if (level >= 0 && level < c.level_count)
          copy_into(c.level_texts[level], c.level_lengths[level], by_member[d->entry_count + v]);
      }
      emit_table_row(table);
    }
  }
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(state->output.output_manager, instance);
}
