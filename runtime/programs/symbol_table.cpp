/*
 * Keeps macro variables and switches in two maps whose names are folded to one case on storing and
 * on lookup alike, so callers need not match case. One mutex guards both maps, and lookups return
 * copies, so a result stays valid when another thread changes the entry.
 */
#include "programs/symbol_table.h"

#include <cctype>

#include "host/system_options.h"

namespace rt {
namespace {
std::string lower_case(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

void SymbolTable::set_macro(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  macros_[upper_case(name)] = value;
}

std::optional<std::string> SymbolTable::macro(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = macros_.find(upper_case(name));
  if (it == macros_.end()) return std::nullopt;
  return it->second;
}

void SymbolTable::set_switch(const std::string& name, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switches_[lower_case(name)] = value;
}

void SymbolTable::clear_switch(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  switches_.erase(lower_case(name));
}

std::optional<double> SymbolTable::switch_value(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = switches_.find(lower_case(name));
  if (it == switches_.end()) return std::nullopt;
  return it->second;
}

}  // namespace rt
