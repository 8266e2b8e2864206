/*
 * Builds table definitions by packing arguments into arrays and invoking host methods, each
 * checked for failure. A table is created first, its columns are added in order, and the columns
 * are then ended. A column is given only its field's address, so the caller's storage has to
 * outlast the rows. Names and labels travel as text objects made from literals or the catalogue.
 */
#include "host/data_objects.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

// The output system's context, the kind of a table object and the host's
// word for "no parent group" (key 148).
constexpr char kOutputContext[] = "zym";
constexpr char kTableKind[] = "data";
constexpr int32_t kNoParent = -1;
constexpr uint16_t kKeyTableOption = 336;

TextObject* literal_text(const char* text, int64_t length) {
  return host_text_from_literal(text, static_cast<int32_t>(length));
}

}  // namespace

TextObject* catalogue_label(int32_t number) { return host_text_from_catalogue(kCatalogueLabels, number); }

TextObject* literal_label(const char* text) { return literal_text(text, static_cast<int64_t>(std::strlen(text))); }

TextObject* literal_label(const char* text, int32_t length) { return literal_text(text, length); }

HostObject* create_data_object(HostObject* manager, const char* name, TextObject* label, int32_t table_option) {
  MethodArgument create[7] = {text_argument(kKeyContext, kOutputContext),
                              text_argument(kKeyKind, kTableKind),
                              object_result_argument(kKeyResultObject),
                              integer_argument(kKeyUnknown148, kNoParent),
                              text_object_argument(kKeyName, literal_label(name)),
                              text_object_argument(kKeyLabel, label),
                              integer_argument(kKeyTableOption, table_option)};
  // The table option is the last entry, so a count of 6 leaves it out. Entry 2 has to stay the
  // result, which is read back below.
  const int32_t count = table_option == kNoTableOption ? 6 : 7;
  check_host_call(invoke_method(manager, nullptr, kMethodCreateObject, count, create));
  return static_cast<HostObject*>(create[2].value.pointer);
}

void add_table_column(HostObject* table, const ColumnSpec& column) {
  // Eight is the full set: kind, name, label, width, template, two format codes and the field
  // address. A numeric column with nothing optional uses three.
  MethodArgument arguments[8];
  int32_t n = 0;
  arguments[n++] = integer_argument(kKeyColumnKind, column.kind);
  // A negative name_length means a NUL-terminated name; zero or more is the byte count of a name
  // without a terminator.
  TextObject* name =
      column.name_length >= 0 ? literal_label(column.name, column.name_length) : literal_label(column.name);
  arguments[n++] = text_object_argument(kKeyName, name);
  if (column.label != nullptr) arguments[n++] = text_object_argument(kKeyLabel, column.label);
  if (column.kind == kColumnCharacter) arguments[n++] = integer_argument(kKeyCharacterWidth, column.width);
  if (column.column_template != nullptr) arguments[n++] = text_argument(kKeyTemplate, column.column_template);
  if (column.format_code != 0) arguments[n++] = integer_argument(kKeyColumnOption270, column.format_code);
  if (column.time_format_code != 0) arguments[n++] = integer_argument(kKeyColumnOption272, column.time_format_code);
  arguments[n++] = address_argument(kKeyFieldAddress, column.field);
  check_host_call(invoke_method(table, nullptr, kMethodAddColumn, n, arguments));
}

void end_table_columns(HostObject* table) {
  check_host_call(invoke_method(table, nullptr, kMethodEndColumns, 0, nullptr));
}
