// Reading a method's argument block: entries by key, checked for the type
// that role takes; texts come from text objects (type 66) or length-address
// pairs (type 20), objects from this host's live objects only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_object.h"

namespace rt {

class OutputSystem;
struct OutputObject;

class MethodArguments {
 public:
  MethodArguments(OutputSystem& system, int64_t count, MethodArgument* block);

  // Empty when the block itself is sound (a count of 0 to 4096 and an
  // address when the count is not 0).
  const std::string& error() const { return error_; }

  // The first entry with the key, or null.
  MethodArgument* find(uint16_t key) const;
  // A text of the entry (types 66 and 20); nothing when the key is absent;
  // `bad` is set when the entry is there but holds no usable text.
  std::optional<std::string> text(uint16_t key, bool* bad) const;
  std::optional<std::string> text_of(const MethodArgument& entry, bool* bad) const;
  // A number of an integer, character, flag or double entry.
  std::optional<double> number(uint16_t key) const;
  std::optional<double> number_of(const MethodArgument& entry) const;
  // The value of an entry as a text for a dynamic variable or fact.
  std::optional<std::string> value_text(const MethodArgument& entry) const;
  // The entries of key 0 and type 12, in order (positional objects).
  std::vector<MethodArgument*> positional_objects() const;
  OutputObject* object_of(const MethodArgument& entry) const;
  // Pairs of a name (key 311) and a value (key 287), in order.
  bool dynamic_pairs(std::vector<std::pair<std::string, std::string>>* pairs) const;

 private:
  OutputSystem& system_;
  int64_t count_;
  MethodArgument* block_;
  std::string error_;
};

// Longest text a length-address argument may hold.
inline constexpr int64_t kLongestArgumentText = 65536;

}  // namespace rt
