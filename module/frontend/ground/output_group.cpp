/*
 * Creates a child object on the step's output manager from a name, a flag and a label, and returns
 * what the call stores as its result.
 */
#include "frontend/ground/output_group.h"

#include <cstring>

#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/text_lines.h"

namespace {

// Key 286 of an output group.
constexpr int32_t kGroupFlag = 1;

}  // namespace

HostObject* open_output_group(OutputSetup* output, const char* name, TextObject* label) {
  MethodArgument arguments[] = {
      object_result_argument(kKeyResultObject),
      text_object_argument(kKeyName, host_text_from_literal(name, static_cast<int32_t>(std::strlen(name)))),
      flag_argument(kKeyGroupFlag, kGroupFlag), text_object_argument(kKeyLabel, label)};
  // The count 4 must match the array, whose element 0 receives the new group.
  check_host_call(invoke_method(output->output_manager, nullptr, kMethodCreateChild, 4, arguments));
  return static_cast<HostObject*>(arguments[0].value.pointer);
}
