// The host's macro variables and test switches. The module reaches both
// through the symbol handle that 40/277 hands out; tests set switches and
// read macro variables through this class.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rt {

class SymbolTable {
 public:
  void set_macro(const std::string& name, const std::string& value);
  std::optional<std::string> macro(const std::string& name) const;

  void set_switch(const std::string& name, double value);
  void clear_switch(const std::string& name);
  std::optional<double> switch_value(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> macros_;  // by upper-cased name
  std::map<std::string, double> switches_;     // by lower-cased name
};

}  // namespace rt
