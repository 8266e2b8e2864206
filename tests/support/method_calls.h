// Method calls on host objects as the module makes them (through the
// module's own invoke_method), and argument entries built by role.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host_object.h"

inline HostStatus call_method(HostObject* object, uint32_t method, int32_t count, MethodArgument* arguments) {
  return invoke_method(object, nullptr, static_cast<int32_t>(method), count, arguments);
}

template <size_t N>
HostStatus call_method(HostObject* object, uint32_t method, MethodArgument (&arguments)[N]) {
  return call_method(object, method, static_cast<int32_t>(N), arguments);
}

// A text-object entry holding a literal, as the module makes labels and names.
inline MethodArgument literal_argument(uint16_t key, const std::string& text) {
  return text_object_argument(key, host_text_from_literal(text.data(), static_cast<int32_t>(text.size())));
}
inline HostObject* result_object(const MethodArgument& a) { return static_cast<HostObject*>(a.value.pointer); }
