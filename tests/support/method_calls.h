// Method calls on host objects as the module makes them (through the
// module's own invoke_method), and argument entries built by role.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host_object.h"

inline HostStatus call_method(HostObject* object, uint32_t method, int32_t count, MethodArgument* arguments) {
  return invoke_method(object, nullptr, static_cast<int32_t>(method), count, arguments);
}

template <size_t N>
HostStatus call_method(HostObject* object, uint32_t method, MethodArgument (&arguments)[N]) {
  return call_method(object, method, static_cast<int32_t>(N), arguments);
}

inline MethodArgument text_argument(uint16_t key, const std::string& text) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgTextObject;
  a.value.pointer = host_text_from_literal(text.data(), static_cast<int32_t>(text.size()));
  return a;
}
inline MethodArgument integer_argument(uint16_t key, int32_t value) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgInteger;
  a.value.integer = value;
  return a;
}
inline MethodArgument character_argument(uint16_t key, char value) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgCharacter;
  a.value.character = value;
  return a;
}
inline MethodArgument double_argument(uint16_t key, double value) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgDouble;
  a.value.number = value;
  return a;
}
inline MethodArgument object_argument(uint16_t key, void* object) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgObject;
  a.value.pointer = object;
  return a;
}
inline MethodArgument address_argument(uint16_t key, void* field, uint8_t type = kArgFieldAddress) {
  MethodArgument a{};
  a.key = key;
  a.type = type;
  a.value.pointer = field;
  return a;
}
inline HostObject* result_object(const MethodArgument& a) { return static_cast<HostObject*>(a.value.pointer); }
