/*
 * Turns the steps of writing detail tables into host method calls, each an array of keyed
 * arguments sent through invoke_method with its status checked. A caller opens a group, creates a
 * table in it, describes each column with a ColumnArguments chain that ends in bind, and ends the
 * columns. Rows are then emitted between opening and closing an instance of the table. Fact tables
 * are simpler: they are created and take label and value pairs through add_fact, without columns
 * or instances.
 */
#include "design/constructed/detail_table_protocol.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

// The output system's context, the kinds of table object, the host's word
// for "no parent group" (key 148) and the kind of an effect's group.
constexpr char kOutputContext[] = "zym";
constexpr char kDataKind[] = "data";
constexpr char kFactKind[] = "factoid";
constexpr int32_t kNoParent = -1;
constexpr char kEffectGroupKind[] = "ConstructedEffect";
constexpr char kHeader[] = "Header";

// Only negative statuses reach check_status; zero and positive ones count as success here.
void check(HostStatus status) {
  if (status < 0) check_status(status);
}

// The host hands the new object back through the argument array itself, so the result is read
// after the call. It is found by key because its place differs: index 0 for a group, index 2 for a
// table. An array without that key gives null.
HostObject* created(MethodArgument* arguments, int32_t count, HostObject* parent, int32_t method) {
  check(invoke_method(parent, nullptr, method, count, arguments));
  for (int32_t i = 0; i < count; ++i)
    if (arguments[i].key == kKeyResultObject) return static_cast<HostObject*>(arguments[i].value.pointer);
  return nullptr;
}

// The argument record holds a plain void pointer, so const is cast away only to fit it.
MethodArgument pointer_argument(uint16_t key, const void* pointer) {
  return address_argument(key, const_cast<void*>(pointer), kArgMatrixOut7);
}

}  // namespace

TextObject* literal_text(const char* text) { return literal_text(text, static_cast<int32_t>(std::strlen(text))); }
TextObject* literal_text(const char* text, int32_t length) { return host_text_from_literal(text, length); }
TextObject* table_text(int32_t number) { return host_text_from_catalogue(kCatalogueConstructedTables, number); }

void release_detail_object(HostObject* object) { check(complete_host_object(object)); }

// The fourth argument is either the label or, when label is null, the fixed group kind. The count
// is therefore 4 in both cases, and a group never gets both.
HostObject* open_detail_group(HostObject* parent, TextObject* name, int32_t flag, TextObject* label) {
  MethodArgument arguments[4] = {object_result_argument(kKeyResultObject), text_object_argument(kKeyName, name),
                                 flag_argument(kKeyGroupFlag, flag),
                                 label != nullptr
                                     ? text_object_argument(kKeyLabel, label)
                                     : text_object_argument(kKeyGroupKind, literal_text(kEffectGroupKind))};
  return created(arguments, 4, parent, kMethodCreateChild);
}

// The parameter names and the host keys cross over: the description travels under kKeyTitle and
// the title under kKeyLabel. Swapping them to match the names would exchange the two texts.
HostObject* create_detail_table(HostObject* parent, const char* name, TextObject* description, TextObject* title) {
  MethodArgument arguments[7] = {text_argument(kKeyContext, kOutputContext),
                                 text_argument(kKeyKind, kDataKind),
                                 object_result_argument(kKeyResultObject),
                                 integer_argument(kKeyUnknown148, kNoParent),
                                 text_object_argument(kKeyName, literal_text(name)),
                                 text_object_argument(kKeyTitle, description),
                                 text_object_argument(kKeyLabel, title)};
  return created(arguments, 7, parent, kMethodCreateObject);
}

// The title is sent twice, under kKeyFactTitle and kKeyLabel, while the description again goes
// under kKeyTitle. The parameter order also differs from create_detail_table, with title before
// description.
HostObject* create_fact_table(HostObject* parent, const char* template_name, const char* name, TextObject* title,
                              TextObject* description) {
  MethodArgument arguments[9] = {text_argument(kKeyContext, kOutputContext),
                                 text_argument(kKeyKind, kFactKind),
                                 object_result_argument(kKeyResultObject),
                                 text_object_argument(kKeyTemplate, literal_text(template_name)),
                                 integer_argument(kKeyUnknown148, kNoParent),
                                 text_object_argument(kKeyName, literal_text(name)),
                                 text_object_argument(kKeyFactTitle, title),
                                 text_object_argument(kKeyLabel, title),
                                 text_object_argument(kKeyTitle, description)};
  return created(arguments, 9, parent, kMethodCreateObject);
}

void add_fact(HostObject* facts, TextObject* label, int32_t value) {
  MethodArgument arguments[2] = {text_object_argument(kKeyLabel, label), integer_argument(kKeyDynamicValue, value)};
  check(invoke_method(facts, nullptr, kMethodAddFact, 2, arguments));
}

// Text and integer values share the key kKeyDynamicValue; the overload decides only the type of
// the argument.
void add_fact(HostObject* facts, TextObject* label, TextObject* value) {
  MethodArgument arguments[2] = {text_object_argument(kKeyLabel, label),
                                 text_object_argument(kKeyDynamicValue, value)};
  check(invoke_method(facts, nullptr, kMethodAddFact, 2, arguments));
}

// Arguments keep the order of the calls, and returning the object itself lets them be chained.
// Once kMostArguments are held, further ones are not stored, so a chain has to fit together with
// the address that bind adds.
ColumnArguments& ColumnArguments::push(const MethodArgument& argument) {
  if (count_ < kMostArguments) arguments_[count_++] = argument;
  return *this;
}

ColumnArguments& ColumnArguments::kind(int32_t column_kind) {
  return push(integer_argument(kKeyColumnKind, column_kind));
}
ColumnArguments& ColumnArguments::name(TextObject* text) { return push(text_object_argument(kKeyName, text)); }
ColumnArguments& ColumnArguments::name(const char* text) { return name(literal_text(text)); }
ColumnArguments& ColumnArguments::width(int32_t characters) {
  return push(integer_argument(kKeyCharacterWidth, characters));
}
ColumnArguments& ColumnArguments::display_width(int32_t width) {
  return push(integer_argument(kKeyColumnOption272, width));
}
ColumnArguments& ColumnArguments::variable(const VariableEntry* v) {
  return push(pointer_argument(kKeyColumnVariable, v));
}
ColumnArguments& ColumnArguments::column_template(const char* text) {
  return push(text_object_argument(kKeyTemplate, literal_text(text)));
}
ColumnArguments& ColumnArguments::label(TextObject* text) { return push(text_object_argument(kKeyLabel, text)); }
// One call takes two places in the array, and the name is pushed directly before its value so that
// the pair stays together when a column has several dynamics.
ColumnArguments& ColumnArguments::dynamic(const char* name, int32_t value) {
  push(text_object_argument(kKeyDynamicName, literal_text(name)));
  return push(integer_argument(kKeyDynamicValue, value));
}
ColumnArguments& ColumnArguments::dynamic(const char* name, TextObject* value) {
  push(text_object_argument(kKeyDynamicName, literal_text(name)));
  return push(text_object_argument(kKeyDynamicValue, value));
}

// Ends the chain: the field address goes in last and the whole array is sent as one column. The
// count is not reset afterwards, so each column needs a fresh ColumnArguments. Because
// emit_detail_row passes no values, this address is what ties the column to the caller's data, and
// the field has to outlive the rows.
void ColumnArguments::bind(HostObject* table, void* field) {
  push(address_argument(kKeyFieldAddress, field));
  check(invoke_method(table, nullptr, kMethodAddColumn, count_, arguments_));
}

void set_table_dynamic(HostObject* table, const char* name, int32_t value) {
  MethodArgument arguments[2] = {text_object_argument(kKeyDynamicName, literal_text(name)),
                                 integer_argument(kKeyDynamicValue, value)};
  check(invoke_method(table, nullptr, kMethodSetDynamic, 2, arguments));
}

// Takes no arguments, since the columns were already added to the table one by one; it belongs
// after the last bind and before the first row.
void end_detail_columns(HostObject* table) { check(invoke_method(table, nullptr, kMethodEndColumns, 0, nullptr)); }

HostObject* open_detail_instance(HostObject* parent, HostObject* table, TextObject* title, const char* template_name,
                                 const char* pair_name, TextObject* pair_value) {
  MethodArgument arguments[7];
  int32_t n = 0;
  // The result slot and the table share the key kKeyPositional, so only their order tells them
  // apart. The slot has to stay at index 0, where the return statement reads it; the key search in
  // created would not find it.
  arguments[n++] = object_result_argument(kKeyPositional);
  arguments[n++] = object_argument(kKeyPositional, table);
  arguments[n++] = text_object_argument(kKeyDynamicName, literal_text(kHeader));
  arguments[n++] = text_object_argument(kKeyDynamicValue, title);
  // The optional pair is left out entirely when pair_name is null, so n ends at 5 without it and
  // at 7, the full array, with it.
  if (pair_name != nullptr) {
    arguments[n++] = text_object_argument(kKeyDynamicName, literal_text(pair_name));
    arguments[n++] = text_object_argument(kKeyDynamicValue, pair_value);
  }
  arguments[n++] = text_object_argument(kKeyTemplate, literal_text(template_name));
  check(invoke_method(parent, nullptr, kMethodOpenInstance, n, arguments));
  return static_cast<HostObject*>(arguments[0].value.pointer);
}

void emit_detail_row(HostObject* table) { check(invoke_method(table, nullptr, kMethodEmitRow, 0, nullptr)); }

// The rows are ended on the table before the instance is closed on the parent, the reverse of the
// opening order. The parent has to be the one that opened the instance.
void close_detail_instance(HostObject* parent, HostObject* table, HostObject* instance) {
  check(invoke_method(table, nullptr, kMethodEndRows, 0, nullptr));
  MethodArgument arguments[1] = {object_argument(kKeyPositional, instance)};
  check(invoke_method(parent, nullptr, kMethodCloseInstance, 1, arguments));
}
