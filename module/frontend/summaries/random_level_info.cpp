// ClassLevelInfoR: the RANDOM variable's name, its number of frailties and
// the levels that have one (the levels with records in the BY group), in
// level order, listed as level_list_rows.h lists them. NOCLPRINT writes no
// table.
#include <algorithm>

#include "design/description/design_model.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/statements/level_list_rows.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/summaries/summary_instances.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/pools.h"
#include "host/table_instance.h"
#include "host/text_routines.h"

namespace {

constexpr int32_t kLabelRandomLevels = 776;   // catalogue 0
constexpr int32_t kMessageLevelsNotListed = 755;

}  // namespace

// The columns are bound to the addresses of the label, level_count and text, so all three must
// stay in place until the rows are emitted and the instance is finished.
void print_random_level_info(StepLedger* ledger, StepSettings* settings, OutputSetup* output) {
  const RandomEffectSpec* spec = settings->random_spec;
  if (spec->level_list_limit == kListNoTable) return;
  const ListedLevels levels{&spec->group_design->classes[spec->random_class], spec->level_frailty_index};
  int32_t width = level_list_width(levels);
  const bool listed = width > 0;
  char* text = output->summary_value;
  const auto value_room = static_cast<int32_t>(sizeof output->summary_value);
  // A width of zero or less means the levels are not listed. The table then gets a single row
  // holding this message, and width takes the formatter's result so that the Values column is
  // sized for the message.
  if (!listed) width = host_format_message(text, value_room, kCatalogueProcedure, kMessageLevelsNotListed);
  // The set-up's own buffer serves while the text fits. A larger width moves text to the work
  // pool, and the pointer comparison at the end tells the two cases apart.
  if (width > value_room) {
    text = static_cast<char*>(pool_alloc(ledger->work_pool, step_allocation_size(width, 1), kPoolPlain));
    if (text == nullptr) end_step_without_memory("the values of ClassLevelInfoR");
  }
  const VariableEntry* v = levels.variable->variable;
  copy_padded(v->name, v->name_length, output->summary_label, v->name_length);
  double level_count = spec->frailty_count;
  HostObject* table = nullptr;
  create_table_object(output, &table, "ClassLevelInfoR", catalogue_label(kLabelRandomLevels));
  add_table_column(table, ColumnSpec{kColumnCharacter, "Class", output->summary_label, nullptr,
                                     static_cast<int32_t>(v->name_length)});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Levels", &level_count});
  add_table_column(table, ColumnSpec{kColumnCharacter, "Values", text, nullptr, width});
  end_table_columns(table);
  // Only the wdth value given to the template is capped at kWidestLevelListShown; the Values
  // column keeps the full width it was defined with.
  open_summary_instance(output, table, "Quor.Tolma.ClassLevelInfoR",
                        {{"wdth", integer_argument(0, std::min(width, kWidestLevelListShown))}});
  if (listed)
    emit_level_list_rows(table, levels, {output->summary_label, v->name_length, &level_count, text, width});
  else
    emit_table_row(table);
  finish_summary_instance(output, table);
  // Freed only now, since the Values column points into this buffer while the rows are emitted.
  if (text != output->summary_value) pool_free(ledger->work_pool, text);
}
