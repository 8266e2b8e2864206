/*
 * Gives the module access to macro variables and switches through an opaque handle, which is the
 * address of the current host's symbol table. The handle has to be fetched first: the read and set
 * services compare it with that address and refuse any other pointer before they touch the table.
 */
#include "programs/symbol_services.h"

#include <cmath>
#include <cstring>

#include "host/host.h"
#include "programs/symbol_table.h"

namespace rt {
namespace {

// Symbol requests: facility 0x31 (a switch not set: kStatusSwitchNotSet).
constexpr HostStatus kStatusBadSymbolHandle = make_status(true, 0x31, 2);

std::string bounded(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return {};
  // Ends at the first zero byte or at `length`, whichever comes first: "ab" padded with zeros to
  // length 4 gives "ab", and text without a terminator is not read past its length.
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

void* symbol_handle(void*, int32_t) { return &current_host().symbols(); }

bool is_symbol_handle(void* handle) { return handle == &current_host().symbols(); }

// A switch that is not set answers with a failure and a missing value.
HostStatus read_switch(void* symbols, const char* name, int32_t length, double* value, int32_t, int64_t) {
  if (!is_symbol_handle(symbols)) return kStatusBadSymbolHandle;
  const std::optional<double> v = current_host().symbols().switch_value(bounded(name, length));
  if (value != nullptr) *value = v ? *v : std::nan("");
  return v ? kStatusOk : kStatusSwitchNotSet;
}

HostStatus set_macro_variable(void* symbols, const char* name, int32_t length, const char* text,
                              int32_t text_length) {
  if (!is_symbol_handle(symbols)) return kStatusBadSymbolHandle;
  const std::string macro = bounded(name, length);
  // An empty name gets the same status as a bad handle, while an empty text is stored as a value.
  if (macro.empty()) return kStatusBadSymbolHandle;
  current_host().symbols().set_macro(macro, bounded(text, text_length));
  return kStatusOk;
}

}  // namespace

void install_symbol_services(Host& host) {
  ServiceTables& t = host.tables();
  t.install<host_service::host_parser_request_277>(&symbol_handle);
  t.install<host_service::host_read_switch>(&read_switch);
  t.install<host_service::host_set_macro_variable>(&set_macro_variable);
}

}  // namespace rt
