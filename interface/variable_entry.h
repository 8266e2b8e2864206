// The host's entry for one variable of a data set (192 bytes), handed out by
// host_get_variable and filled by the module as the descriptor of a new
// output variable. The name and label are texts without a terminator, given
// by pointer and length; the host keeps them alive as long as the data set.
#pragma once

#include <cstddef>
#include <cstdint>

enum VariableType : uint8_t {
  kVariableNumeric = 1,
  kVariableCharacter = 2,
};

// Bit of `flags` that marks a variable while its definition is copied.
inline constexpr uint16_t kVariableMarkedForCopy = 0x400;

struct VariableEntry {
  const char* name;          // name text, not terminated
  const char* label;         // label text, not terminated; null without a label
  int16_t name_length;
  int16_t label_length;
  uint8_t type;              // VariableType
  uint8_t reserved21[3];
  int32_t length;            // bytes: 8 for a numeric variable
  int32_t number;            // 1-based number in its data set (callers may overwrite it)
  int32_t second_number;     // a caller's second identifier
  int16_t display_width;     // default display width
  int16_t formatted_width;   // width of the formatted value
  int16_t format_width;      // declared format width; 0 without a declared format
  int16_t format_decimals;
  int16_t format_marker;     // nonzero when a format is declared without a width
  uint16_t flags;            // kVariableMarkedForCopy
  char format_name[32];      // the declared format's name, blank-padded ("BEST", "F", "$")
  void* format_object;       // a format object bound by the format extension
  int64_t format_binding;
  uint8_t reserved96[96];
};
static_assert(sizeof(VariableEntry) == 192);
static_assert(offsetof(VariableEntry, name_length) == 16);
static_assert(offsetof(VariableEntry, type) == 20);
static_assert(offsetof(VariableEntry, length) == 24);
static_assert(offsetof(VariableEntry, number) == 28);
static_assert(offsetof(VariableEntry, display_width) == 36);
static_assert(offsetof(VariableEntry, formatted_width) == 38);
static_assert(offsetof(VariableEntry, format_width) == 40);
static_assert(offsetof(VariableEntry, flags) == 46);
static_assert(offsetof(VariableEntry, format_name) == 48);
static_assert(offsetof(VariableEntry, format_object) == 80);
static_assert(offsetof(VariableEntry, format_binding) == 88);

// Longest name the host accepts for a variable, a library or a data set.
inline constexpr int kMaxVariableNameLength = 32;
// Longest character variable and longest label.
inline constexpr int kMaxCharacterLength = 32767;
inline constexpr int kMaxLabelLength = 256;
