// The common sequence of every table definition: a table object created
// on an output manager, its columns added in order, each bound to a field
// that the filler sets before emitting a row, and the columns ended. A
// failed method call ends the step through the status check.
#pragma once

#include <cstdint>

#include "host_object.h"

struct TextObject;

// One column: its kind (ColumnKind), name, and what it is given besides.
struct ColumnSpec {
  int32_t kind;
  const char* name;
  void* field;
  TextObject* label = nullptr;
  int32_t width = 0;                      // character columns
  const char* column_template = nullptr;
  int32_t format_code = 0;                // key 270, when not 0
  int32_t time_format_code = 0;           // key 272, when not 0
  int32_t name_length = -1;               // the name's bytes when it is not NUL-terminated
};

// The host's "no value" for key 336 of a table object: the key is left out.
inline constexpr int32_t kNoTableOption = -1;

// Creates a table object (context "zym", kind "data") on `manager` with its
// name and label and returns it. `table_option` is key 336's integer, or
// kNoTableOption.
HostObject* create_data_object(HostObject* manager, const char* name, TextObject* label,
                               int32_t table_option = kNoTableOption);
void add_table_column(HostObject* table, const ColumnSpec& column);
void end_table_columns(HostObject* table);

// Labels: a text of catalogue 0, a literal (NUL-terminated, or of
// `length` bytes).
TextObject* catalogue_label(int32_t number);
TextObject* literal_label(const char* text);
TextObject* literal_label(const char* text, int32_t length);
