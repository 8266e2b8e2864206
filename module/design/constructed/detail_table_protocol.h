// The host-object protocol of the constructed-effect detail tables: groups,
// data tables whose columns are bound to fields that a row is read from,
// tables of label-value pairs, and their instances. Every failed method
// ends the step through the status check.
#pragma once

#include <cstdint>

#include "host_object.h"

struct TextObject;
struct VariableEntry;

// Text objects: a literal, a text of catalogue 848, a message of catalogue
// 848 with its arguments (as host_text_from_message takes them).
TextObject* literal_text(const char* text);
TextObject* literal_text(const char* text, int32_t length);
TextObject* table_text(int32_t number);

// Ends a group or a table of label-value pairs.
void release_detail_object(HostObject* object);

// A child group of `parent`: with a label, or with the kind
// "ConstructedEffect" when `label` is null.
HostObject* open_detail_group(HostObject* parent, TextObject* name, int32_t flag, TextObject* label);

// A data table or a table of label-value pairs created on `parent`.
HostObject* create_detail_table(HostObject* parent, const char* name, TextObject* description, TextObject* title);
HostObject* create_fact_table(HostObject* parent, const char* template_name, const char* name, TextObject* title,
                              TextObject* description);
void add_fact(HostObject* facts, TextObject* label, int32_t value);
void add_fact(HostObject* facts, TextObject* label, TextObject* value);

// The arguments of one column (method 338), in the order they are added.
class ColumnArguments {
 public:
  ColumnArguments& kind(int32_t column_kind);
  ColumnArguments& name(TextObject* text);
  ColumnArguments& name(const char* text);
  ColumnArguments& width(int32_t characters);       // key 289
  ColumnArguments& display_width(int32_t width);    // key 272
  ColumnArguments& variable(const VariableEntry* v);  // key 2224
  ColumnArguments& column_template(const char* text);
  ColumnArguments& label(TextObject* text);
  ColumnArguments& dynamic(const char* name, int32_t value);
  ColumnArguments& dynamic(const char* name, TextObject* value);
  // Binds the column to its field and adds it to the table.
  void bind(HostObject* table, void* field);

 private:
  static constexpr int32_t kMostArguments = 16;
  MethodArgument arguments_[kMostArguments] = {};
  int32_t count_ = 0;
  ColumnArguments& push(const MethodArgument& argument);
};

void set_table_dynamic(HostObject* table, const char* name, int32_t value);
void end_detail_columns(HostObject* table);

// Opens an instance of `table` on `parent` with its "Header" title, one
// further dynamic pair when `pair_name` is given, and the template.
HostObject* open_detail_instance(HostObject* parent, HostObject* table, TextObject* title, const char* template_name,
                                 const char* pair_name = nullptr, TextObject* pair_value = nullptr);
void emit_detail_row(HostObject* table);
// Ends the rows of `table` and closes its instance on `parent`.
void close_detail_instance(HostObject* parent, HostObject* table, HostObject* instance);
