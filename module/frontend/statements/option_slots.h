// Reading a parsed statement's option slots and flag bits.
#pragma once

#include <cstdint>

#include "statement_node.h"

inline const OptionSlot& option_slot(const StatementNode* node, int k) { return node->options->slot[k]; }

inline bool slot_present(const StatementNode* node, int k) { return option_slot(node, k).present != kSlotAbsent; }

inline bool flag_set(const StatementNode* node, int byte, uint8_t bit) { return (node->flags[byte] & bit) != 0; }

// A single number (a value or a keyword constant), or `fallback` when the
// option was not given.
inline double slot_number(const StatementNode* node, int k, double fallback) {
  const OptionSlot& s = option_slot(node, k);
  if (s.present == kSlotValue && s.kind == kSlotKindNumber) return s.value.number;
  if (s.present == kSlotConstant) return s.value.number;
  return fallback;
}

// The items of an integer list (variable numbers or list codes).
inline int32_t slot_integer_count(const StatementNode* node, int k) {
  const OptionSlot& s = option_slot(node, k);
  return s.present == kSlotList && s.kind == kSlotKindIntegers ? s.value.list.count : 0;
}
inline const int32_t* slot_integers(const StatementNode* node, int k) {
  return static_cast<const int32_t*>(option_slot(node, k).pointer);
}

// The items of a list of numbers.
inline int32_t slot_number_count(const StatementNode* node, int k) {
  const OptionSlot& s = option_slot(node, k);
  return s.present == kSlotList && s.kind == kSlotKindNumbers ? s.value.list.count : 0;
}
inline const double* slot_numbers(const StatementNode* node, int k) {
  return static_cast<const double*>(option_slot(node, k).pointer);
}

// The first list code of a keyword list (-1, -2, ...), or 0 when the option
// was given without a value or not at all.
inline int32_t slot_first_code(const StatementNode* node, int k) {
  return slot_integer_count(node, k) > 0 ? slot_integers(node, k)[0] : 0;
}

// A data set's handle, or null.
inline void* slot_data_set(const StatementNode* node, int k) {
  const OptionSlot& s = option_slot(node, k);
  return s.present == kSlotDataSet ? s.value.handle : nullptr;
}

// The item count of any list (integers, numbers, texts or pointers).
inline int32_t slot_list_count(const StatementNode* node, int k) {
  const OptionSlot& s = option_slot(node, k);
  return s.present == kSlotList ? s.value.list.count : 0;
}

// A single text value, or null when the option was not given.
inline const TextValue* slot_text(const StatementNode* node, int k) {
  const OptionSlot& s = option_slot(node, k);
  return s.present == kSlotValue && s.kind == kSlotKindText ? static_cast<const TextValue*>(s.pointer) : nullptr;
}
