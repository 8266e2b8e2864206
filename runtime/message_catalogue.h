// The runtime's message catalogues: for each (catalogue, number) the
// argument signature the module passes and our own text.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "log.h"

namespace rt {

struct CatalogueEntry {
  int32_t catalogue;
  int32_t number;
  // One character per argument: 'i' 32-bit integer, 'd' double,
  // 's' NUL-terminated text, 'n' a (32-bit length, pointer) pair.
  const char* signature;
  LogClass kind;
  const char* text;
};

// The entry, or null when the catalogue has no such message.
const CatalogueEntry* find_message(int32_t catalogue, int32_t number);

// The message's text with its arguments, read from `args` by the entry's
// signature. An unknown message yields a text naming its catalogue and number.
std::string format_catalogued_message(int32_t catalogue, int32_t number, va_list args);

}  // namespace rt
