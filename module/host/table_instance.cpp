/*
 * Drives a table instance from opening to closing by packing keyed arguments and invoking methods
 * on the output manager or the table. The instance that open_table_instance returns is what the
 * closing functions later hand back to the same kind of manager call. Each method call's status
 * goes through check_host_call.
 */
#include "host/table_instance.h"

#include <cassert>

#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

namespace {

// The most dynamic variables an instance is opened with (the Raftery-Lewis
// table's five: its footnote and the diagnostic's four settings).
constexpr size_t kMaxDynamics = 5;

}  // namespace

HostObject* open_table_instance(HostObject* manager, HostObject* table, const char* template_name,
                                std::initializer_list<DynamicVariable> dynamics) {
  assert(dynamics.size() <= kMaxDynamics);
  // Three fixed arguments come first, then a name and a value for each dynamic variable, so five
  // variables fill all 13 entries.
  MethodArgument arguments[3 + 2 * kMaxDynamics];
  int32_t count = 0;
  arguments[count++] = object_result_argument(kKeyPositional);
  arguments[count++] = object_argument(kKeyPositional, table);
  arguments[count++] = text_argument(kKeyTemplate, template_name);
  for (const DynamicVariable& d : dynamics) {
    arguments[count++] = text_argument(kKeyDynamicName, d.name);
    // A text that is not null wins over both numeric fields; a negative text_length selects the
    // form without a length, for NUL-terminated text.
    arguments[count++] = d.text != nullptr
                             ? (d.text_length >= 0 ? text_argument(kKeyDynamicValue, d.text, d.text_length)
                                                   : text_argument(kKeyDynamicValue, d.text))
                         : d.is_integer ? integer_argument(kKeyDynamicValue, d.integer)
                                        : double_argument(kKeyDynamicValue, d.number);
  }
  check_host_call(invoke_method(manager, nullptr, kMethodOpenInstance, count, arguments));
  // Entry 0 was passed as the result argument, so the new instance is read from it after the call.
  return static_cast<HostObject*>(arguments[0].value.pointer);
}

void emit_table_row(HostObject* table) { check_host_call(invoke_method(table, nullptr, kMethodEmitRow, 0, nullptr)); }

void end_table_rows(HostObject* table, uint16_t end_key) {
  MethodArgument end = integer_argument(end_key, 1);
  // Without an end key the argument count is 0, so the argument built above is not passed.
  check_host_call(invoke_method(table, nullptr, kMethodEndRows, end_key == kNoEndKey ? 0 : 1, &end));
}

void close_table_instance(HostObject* manager, HostObject* instance) {
  MethodArgument closed = object_argument(kKeyPositional, instance);
  check_host_call(invoke_method(manager, nullptr, kMethodCloseInstance, 1, &closed));
}

void close_table_instance_with_note(HostObject* manager, HostObject* instance, HostObject* note) {
  if (note == nullptr) {
    close_table_instance(manager, instance);
    return;
  }
  MethodArgument closed[] = {object_argument(kKeyPositional, instance), object_argument(kKeyCloseNote, note)};
  check_host_call(invoke_method(manager, nullptr, kMethodCloseInstance, 2, closed));
}
