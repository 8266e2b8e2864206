// ClassLevelInfoR: the RANDOM variable's name, its number of frailties and
// the levels that have one (the levels with records in the BY group), in
// level order, each trimmed and followed by a blank. NOCLPRINT writes no
// table.
#include <algorithm>
#include <cstring>

#include "design/description/design_model.h"
#include "frontend/data_summary_parts.h"
#include "frontend/statement_requests.h"
#include "frontend/summary_instances.h"
#include "frontend/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "host/text_routines.h"

namespace {

constexpr int32_t kLabelRandomLevels = 776;   // catalogue 0
constexpr int32_t kMessageLevelsNotListed = 755;
// The widest the Values column is shown.
constexpr int32_t kWidestValuesShown = 45;

}  // namespace

// Passes over the levels twice with the same test, first to size the Values text and then to fill
// it; the two tests must stay alike or the copy would overrun the text.
void print_random_level_info(ProcedureState* state) {
  const RandomEffectSpec* spec = state->random_spec;
  if (spec->level_list_limit == kListNoTable) return;
  const ClassVariable& c = spec->group_design->classes[spec->random_class];
  int32_t width = 0;
  // Levels of 1 and 3 characters that both have a frailty give 2 + 4 = 6, the blank after each
  // included.
  for (int32_t level = 0; level < c.level_count; ++level)
    if (spec->level_frailty_index[level] >= 0) width += c.level_lengths[level] + 1;
  const bool listed = width > 0;
  char* text = state->summary_value;
  const auto value_room = static_cast<int32_t>(sizeof state->summary_value);
  // When no level has a frailty, a catalogue message takes the place of the list and its length
  // becomes the column width.
  if (!listed) width = host_format_message(text, value_room, kCatalogueProcedure, kMessageLevelsNotListed);
  if (width > value_room) {
    text = static_cast<char*>(pool_alloc(state->work_pool, step_allocation_size(width, 1), kPoolPlain));
    if (text == nullptr) end_step_without_memory("the values of ClassLevelInfoR");
  }
  if (listed) {
    char* out = text;
    for (int32_t level = 0; level < c.level_count; ++level) {
      if (spec->level_frailty_index[level] < 0) continue;
      // No terminator is written: the width given to the Values column carries the length.
      std::memcpy(out, c.level_texts[level], static_cast<size_t>(c.level_lengths[level]));
      out += c.level_lengths[level];
      *out++ = ' ';
    }
  }
  const VariableEntry* v = c.variable;
  copy_padded(v->name, v->name_length, state->summary_label, v->name_length);
  double levels = spec->frailty_count;
  HostObject* table = nullptr;
  create_table_object(state, &table, "ClassLevelInfoR", catalogue_label(kLabelRandomLevels));
  // The columns are given the addresses of the label, the count and the text, so all three are
  // filled before this and must last until the row is emitted.
  add_table_column(table, ColumnSpec{kColumnCharacter, "Class", state->summary_label, nullptr,
                                     static_cast<int32_t>(v->name_length)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Levels", &levels});
  add_table_column(table, ColumnSpec{kColumnCharacter, "Values", text, nullptr, width});
  end_table_columns(table);
  // A list of 60 characters keeps its column width of 60, while the wdth argument is held at 45.
  open_summary_instance(state, table, "Quor.Tolma.ClassLevelInfoR",
                        {{"wdth", integer_argument(0, std::min(width, kWidestValuesShown))}});
  emit_table_row(table);
  finish_summary_instance(state, table);
  // Only text from the work pool is given back, and only once the instance is finished with it.
  if (text != state->summary_value) pool_free(state->work_pool, text);
}
