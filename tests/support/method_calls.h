// Method calls on host objects as the module makes them: the walk along the
// object's chain of method tables, and argument entries built by role.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "host/host_entries.h"
#include "host_object.h"

// Looks the method up from the object's first table, bucket by bucket, and
// calls the first entry that holds it.
inline HostStatus call_method(HostObject* object, uint32_t method, int64_t count, MethodArgument* arguments) {
  for (MethodTable* t = object->methods; t != nullptr; t = t->next)
    for (MethodEntry* e = t->buckets[method & t->mask]; e != nullptr; e = e->next)
      if (e->method == method) return e->ops->routine(object, e->instance, e->ops->cookie, count, arguments);
  return kStatusNoSuchMethod;
}

template <size_t N>
HostStatus call_method(HostObject* object, uint32_t method, MethodArgument (&arguments)[N]) {
  return call_method(object, method, static_cast<int64_t>(N), arguments);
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
