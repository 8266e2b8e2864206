// One table's life within a BY group: an instance of a table object opened
// on the output manager under a template, rows emitted from the fields its
// columns are bound to, the rows ended and the instance closed. A failed
// method call ends the step through the status check.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "host_object.h"

// A dynamic variable of an instance: its name and an integer, a double or
// a text value.
struct DynamicVariable {
  const char* name;
  bool is_integer;
  int32_t integer;
  double number;
  const char* text;          // a text value when not null
  int32_t text_length = -1;  // its bytes when it is not NUL-terminated
};
inline DynamicVariable integer_dynamic(const char* name, int32_t value) { return {name, true, value, 0.0, nullptr}; }
inline DynamicVariable double_dynamic(const char* name, double value) { return {name, false, 0, value, nullptr}; }
inline DynamicVariable text_dynamic(const char* name, const char* text) { return {name, false, 0, 0.0, text}; }
inline DynamicVariable text_dynamic(const char* name, const char* text, int32_t length) {
  return {name, false, 0, 0.0, text, length};
}

// Opens an instance of `table` under the template; returns the instance.
HostObject* open_table_instance(HostObject* manager, HostObject* table, const char* template_name,
                                std::initializer_list<DynamicVariable> dynamics = {});
// Emits one row from the bound fields.
void emit_table_row(HostObject* table);
// Ends the rows, with the end key (kKeyEndRows300 or kKeyEndRows291) set to
// 1, or with no argument.
inline constexpr uint16_t kNoEndKey = 0;
void end_table_rows(HostObject* table, uint16_t end_key = kNoEndKey);
// Closes the instance.
void close_table_instance(HostObject* manager, HostObject* instance);
// Closes the instance with a title object as its note (key 378); none
// closes it plainly.
void close_table_instance_with_note(HostObject* manager, HostObject* instance, HostObject* note);
