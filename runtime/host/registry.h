// The host's registry: keys (paths such as "\PRODUCTS\QUOR\ROZEZE", compared
// without regard to case or a leading backslash) holding named values of
// type 2 (double), 5 (32-bit integer) or 3 (text). The runtime starts empty;
// tolma's --registry option and tests fill it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace rt {

enum RegistryValueType : int32_t {
  kRegistryDouble = 2,
  kRegistryText = 3,
  kRegistryUnsigned = 4,
  kRegistryInteger = 5,
};

struct RegistryValue {
  int32_t type = kRegistryText;
  std::string text;
  double number = 0;
  int64_t integer = 0;
};

struct RegistryKey {
  std::map<std::string, RegistryValue> values;  // by upper-cased value name
};

class Registry {
 public:
  void set_text(const std::string& key, const std::string& name, const std::string& text);
  void set_double(const std::string& key, const std::string& name, double value);
  void set_integer(const std::string& key, const std::string& name, int32_t value);
  // "KEY\NAME=VALUE": the text VALUE under NAME in KEY. Throws
  // std::runtime_error when the setting has no '=' or no key.
  void set_from_setting(const std::string& setting);

  // The key, or null; open keys are handed out as these pointers.
  RegistryKey* find_key(const std::string& path);
  const RegistryValue* find_value(RegistryKey* key, const std::string& name) const;

  // Open-key bookkeeping: a handle is valid from open to close.
  void note_open(RegistryKey* key) { open_.insert(key); }
  bool close(RegistryKey* key) {
    auto it = open_.find(key);
    if (it == open_.end()) return false;
    open_.erase(it);
    return true;
  }
  bool is_open(RegistryKey* key) const { return open_.count(key) != 0; }

 private:
  RegistryValue& value(const std::string& key, const std::string& name);

  std::map<std::string, RegistryKey> keys_;  // by normalised path
  std::multiset<RegistryKey*> open_;
};

}  // namespace rt
