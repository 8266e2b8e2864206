/*
 * Stores typed values in two levels of maps, keys by normalised path and values by upper-cased
 * name. Setters and lookups put their arguments through the same normalisation, so differently
 * spelled paths meet at one entry.
 */
#include "host/registry.h"

#include <stdexcept>

#include "host/system_options.h"

namespace rt {
namespace {

// Upper case, no leading or trailing backslashes.
std::string normalise_path(const std::string& path) {
  // "\products\quor\" becomes "PRODUCTS\QUOR"; a path of backslashes alone becomes empty.
  const size_t begin = path.find_first_not_of('\\');
  if (begin == std::string::npos) return {};
  const size_t end = path.find_last_not_of('\\');
  return upper_case(path.substr(begin, end - begin + 1));
}

}  // namespace

RegistryValue& Registry::value(const std::string& key, const std::string& name) {
  // operator[] creates a missing key or value, so only the setters use this; lookups go through
  // find and add nothing.
  return keys_[normalise_path(key)].values[upper_case(name)];
}

void Registry::set_text(const std::string& key, const std::string& name, const std::string& text) {
  RegistryValue& v = value(key, name);
  // Clears the fields of an earlier value, which may have had another type.
  v = RegistryValue{};
  v.type = kRegistryText;
  v.text = text;
}

void Registry::set_double(const std::string& key, const std::string& name, double number) {
  RegistryValue& v = value(key, name);
  v = RegistryValue{};
  v.type = kRegistryDouble;
  v.number = number;
}

void Registry::set_integer(const std::string& key, const std::string& name, int32_t integer) {
  RegistryValue& v = value(key, name);
  v = RegistryValue{};
  v.type = kRegistryInteger;
  v.integer = integer;
}

void Registry::set_from_setting(const std::string& setting) {
  // The first '=' splits, so the text may hold more of them: "\A\B=x=1" stores "x=1" under B in
  // key \A.
  const size_t equals = setting.find('=');
  if (equals == std::string::npos)
    throw std::runtime_error("a registry setting must read KEY\\NAME=VALUE, not \"" + setting + "\"");
  const std::string path = setting.substr(0, equals);
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= path.size() ||
      normalise_path(path.substr(0, slash)).empty())
    throw std::runtime_error("a registry setting must name a key and a value: KEY\\NAME=VALUE, not \"" +
                             setting + "\"");
  set_text(path.substr(0, slash), path.substr(slash + 1), setting.substr(equals + 1));
}

RegistryKey* Registry::find_key(const std::string& path) {
  auto it = keys_.find(normalise_path(path));
  // Map nodes do not move on insertion, so this pointer stays good while other keys are added.
  return it == keys_.end() ? nullptr : &it->second;
}

const RegistryValue* Registry::find_value(RegistryKey* key, const std::string& name) const {
  if (key == nullptr) return nullptr;
  auto it = key->values.find(upper_case(name));
  return it == key->values.end() ? nullptr : &it->second;
}

}  // namespace rt
