/*
 * Opens and finishes one table instance at a time. Opening passes the table, a template and
 * name/value pairs to the output manager and keeps the returned instance in current_table. Rows
 * are emitted between the two calls; finishing ends them, closes that instance and clears the
 * pointer.
 */
#include "frontend/summaries/summary_instances.h"

#include <cassert>

#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"

namespace {

// The most dynamic variables of a summary instance.
constexpr size_t kMostDynamics = 5;

}  // namespace

void open_summary_instance(OutputSetup* output, HostObject* table, const char* template_name,
                           std::initializer_list<SummaryDynamic> dynamics) {
  assert(dynamics.size() <= kMostDynamics);
  MethodArgument arguments[3 + 2 * kMostDynamics];
  int32_t count = 0;
  arguments[count++] = object_result_argument(kKeyPositional);
  arguments[count++] = object_argument(kKeyPositional, table);
  arguments[count++] = text_argument(kKeyTemplate, template_name);
  for (const SummaryDynamic& d : dynamics) {
    arguments[count++] = text_argument(kKeyDynamicName, d.name);
    arguments[count] = d.value;
    // Replaces whatever key the caller built the value with, which is why callers can pass key 0.
    arguments[count++].key = kKeyDynamicValue;
  }
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodOpenInstance, count, arguments));
  output->current_table = static_cast<HostObject*>(arguments[0].value.pointer);
}

void finish_summary_instance(OutputSetup* output, HostObject* table) {
  end_table_rows(table, kKeyEndRows291);
  close_table_instance(output->output_manager, output->current_table);
  output->current_table = nullptr;
}
