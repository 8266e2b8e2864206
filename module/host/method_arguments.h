// Entries of the argument blocks handed to host object methods, built by
// the kind of value they carry.
#pragma once

#include <cstdint>
#include <cstring>

#include "host_object.h"

// A text of `length` bytes, NUL-terminated or not: the host reads that many.
inline MethodArgument text_argument(uint16_t key, const char* text, int64_t length) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgText;
  a.length = length;
  a.data = text;
  return a;
}

inline MethodArgument text_argument(uint16_t key, const char* text) {
  return text_argument(key, text, static_cast<int64_t>(std::strlen(text)));
}

inline MethodArgument integer_argument(uint16_t key, int32_t value) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgInteger;
  a.value.integer = value;
  return a;
}

inline MethodArgument flag_argument(uint16_t key, int32_t value) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgFlag;
  a.value.flag.flag = value;
  return a;
}

// An entry that receives an object from the method.
inline MethodArgument object_result_argument(uint16_t key) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgObject;
  return a;
}

inline MethodArgument text_object_argument(uint16_t key, void* text_object) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgTextObject;
  a.value.pointer = text_object;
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

// An entry that gives an object to the method.
inline MethodArgument object_argument(uint16_t key, void* object) {
  MethodArgument a{};
  a.key = key;
  a.type = kArgObject;
  a.value.pointer = object;
  return a;
}

// The address of a field of the caller (a bound column, a handle slot), or
// of a caller buffer with type kArgBuffer.
inline MethodArgument address_argument(uint16_t key, void* field, uint8_t type = kArgFieldAddress) {
  MethodArgument a{};
  a.key = key;
  a.type = type;
  a.value.pointer = field;
  return a;
}

// A counted block: `length` entries at `data`, of type kArgArray27 (name
// buffers) or kArgArray28 (further argument entries, name lists).
inline MethodArgument block_argument(uint16_t key, uint8_t type, int64_t length, const void* data) {
  MethodArgument a{};
  a.key = key;
  a.type = type;
  a.length = length;
  a.data = data;
  return a;
}
