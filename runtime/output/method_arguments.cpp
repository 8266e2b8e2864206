/*
 * Gives the output methods typed access to the raw argument block a module passes. The constructor
 * checks the block once, and the lookups then scan it in order by key. Absent entries come back as
 * empty optionals, so the caller decides which arguments are required. Text objects are checked
 * against the owning output system before they are read.
 */
#include "output/method_arguments.h"

#include <cstdio>

#include "output/output_system.h"
#include "data/value_formats.h"

namespace rt {

MethodArguments::MethodArguments(OutputSystem& system, int64_t count, MethodArgument* block)
    : system_(system), count_(count), block_(block) {
  if (count < 0 || count > 4096) error_ = "an argument count of " + std::to_string(count);
  else if (count > 0 && block == nullptr) error_ = "no argument block";
  // A refused block counts as empty: with a count of 5000 every later scan ends at once and never
  // touches the address.
  if (!error_.empty()) count_ = 0;
}

MethodArgument* MethodArguments::find(uint16_t key) const {
  for (int64_t i = 0; i < count_; ++i)
    if (block_[i].key == key) return &block_[i];
  return nullptr;
}

// The flag is set on failure but never cleared, so one flag can gather the result of several
// reads. A length of 0 is a valid empty text even when its address is null.
std::optional<std::string> MethodArguments::text_of(const MethodArgument& e, bool* bad) const {
  if (e.type == kArgTextObject) {
    const auto* text = static_cast<const TextObject*>(e.value.pointer);
    if (system_.texts().owns(text)) return text->text;
  } else if (e.type == kArgText) {
    if (e.length == 0) return std::string();
    if (e.length > 0 && e.length <= kLongestArgumentText && e.data != nullptr)
      return std::string(static_cast<const char*>(e.data), static_cast<size_t>(e.length));
  }
  *bad = true;
  return std::nullopt;
}

std::optional<std::string> MethodArguments::text(uint16_t key, bool* bad) const {
  const MethodArgument* e = find(key);
  if (e == nullptr) return std::nullopt;
  return text_of(*e, bad);
}

// Each accepted type widens to double, so a character entry holding 'c' compares equal to 'c'
// afterwards.
std::optional<double> MethodArguments::number_of(const MethodArgument& e) const {
  switch (e.type) {
    case kArgCharacter: return e.value.character;
    case kArgInteger: return e.value.integer;
    case kArgDouble: return e.value.number;
    case kArgFlag: return e.value.flag.flag;
    default: return std::nullopt;
  }
}

std::optional<double> MethodArguments::number(uint16_t key) const {
  const MethodArgument* e = find(key);
  if (e == nullptr) return std::nullopt;
  return number_of(*e);
}

std::optional<std::string> MethodArguments::value_text(const MethodArgument& e) const {
  bool bad = false;
  if (e.type == kArgTextObject || e.type == kArgText) return text_of(e, &bad);
  const std::optional<double> n = number_of(e);
  if (!n) return std::nullopt;
  std::string shown = format_number(*n, default_numeric_format());
  // Leading blanks from the format are cut, so "   2.5" becomes "2.5"; a text of blanks alone is
  // kept whole.
  return shown.substr(shown.find_first_not_of(' ') == std::string::npos ? 0 : shown.find_first_not_of(' '));
}

std::vector<MethodArgument*> MethodArguments::positional_objects() const {
  std::vector<MethodArgument*> out;
  for (int64_t i = 0; i < count_; ++i)
    if (block_[i].key == kKeyPositional && block_[i].type == kArgObject) out.push_back(&block_[i]);
  return out;
}

OutputObject* MethodArguments::object_of(const MethodArgument& entry) const {
  if (entry.type != kArgObject) return nullptr;
  return system_.object(entry.value.pointer);
}

// A value must directly follow its name; entries with other keys are passed over. On false, the
// pairs read before the broken one stay in the list, so a caller that must not keep them needs a
// list of its own.
bool MethodArguments::dynamic_pairs(std::vector<std::pair<std::string, std::string>>* pairs) const {
  for (int64_t i = 0; i < count_; ++i) {
    if (block_[i].key != kKeyDynamicName) continue;
    bool bad = false;
    const std::optional<std::string> name = text_of(block_[i], &bad);
    if (!name || i + 1 >= count_ || block_[i + 1].key != kKeyDynamicValue) return false;
    const std::optional<std::string> value = value_text(block_[i + 1]);
    if (!value) return false;
    pairs->emplace_back(*name, *value);
  }
  return true;
}

}  // namespace rt
