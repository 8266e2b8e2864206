/*
 * Creates the step's output tables through the host and gives them their leading STRATA columns.
 * The table has to exist before its columns are added, so create_table_object comes first. The key
 * columns are bound to addresses inside the step's shared key buffer and take no text of their own
 * here.
 */
#include "frontend/ground/table_definition.h"

#include <algorithm>
#include <cstring>

#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "variable_entry.h"

namespace {

constexpr char kStrataColumnTemplate[] = "GenericStrVar";

}  // namespace

HostObject* create_table_object(OutputSetup* output, HostObject** slot, const char* name, TextObject* label,
                                int32_t table_option) {
  *slot = create_data_object(output->output_manager, name, label, table_option);
  return *slot;
}

void add_strata_key_columns(StepSettings* settings, OutputSetup* output, HostObject* table) {
  for (int32_t k = 0; k < settings->strata_var_count; ++k) {
    const StrataVariable& s = settings->strata_vars[k];
    // A formatted key holds the formatted value; numeric and interval keys
    // become 8-character labels once the strata are collected.
    int32_t width = s.key_width;
    // With a formatted width of 5 and a key width of 8 the column is 5 wide; with a formatted
    // width of 12 it stays at 8, the room the key has in the buffer.
    if (s.key_kind == kStrataKeyFormatted && s.variable != nullptr && s.variable->formatted_width > 0)
      width = std::min<int32_t>(s.variable->formatted_width, s.key_width);
    char name[kMaxVariableNameLength + 1] = {};
    // The zero-filled array is one byte longer than the longest name, so the copy stays
    // terminated.
    std::memcpy(name, s.name, static_cast<size_t>(std::clamp<int32_t>(s.name_length, 0, kMaxVariableNameLength)));
    ColumnSpec column{kColumnCharacter, name, output->strata_key_buffer + s.key_offset};
    column.label = host_text_from_literal(s.name, s.name_length);
    column.width = width;
    column.column_template = kStrataColumnTemplate;
    add_table_column(table, column);
  }
}
