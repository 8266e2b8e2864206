// The runtime's message catalogues: for each (catalogue, number) the
// argument signature the module passes, the message's class and our own text
// (written with the host's directives, see host_format.h).
//
// Catalogues: 405 the procedure, 174 the effects library, 172 levelization
// and design data, 848 constructed-effect tables, 943 the MCMC library, 210
// best subsets, 325 the alternative-engine checks, and 0 the column and table
// labels.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/log.h"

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

// One argument as the module passed it; texts and names are copied.
using MessageArgument = std::variant<int32_t, double, std::string>;

// The entry, or null when the catalogue has no such message.
const CatalogueEntry* find_message(int32_t catalogue, int32_t number);

// Adds an entry at run time (tests use this for messages of their own);
// an entry already present under the same numbers is replaced.
void register_message(const CatalogueEntry& entry);

// The message's text with its arguments, read from `args` by the entry's
// signature. An unknown message yields a text naming its catalogue and number
// and reads no argument.
std::string format_catalogued_message(int32_t catalogue, int32_t number, va_list args);

// The arguments of a message read from `args` by the entry's signature
// (none for an unknown message).
std::vector<MessageArgument> read_message_arguments(const CatalogueEntry* entry, va_list args);

}  // namespace rt
