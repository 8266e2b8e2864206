// How the effect syntax reaches the parsed step: the step's ParseRecord
// (through the host's procedure-context chain), its EffectSyntaxState, the
// option slots of statements, the PROC statement's variable lists and the
// parse completion code.
#pragma once

#include <cstdint>

#include "effect_syntax.h"
#include "parse_record.h"

ParseRecord* step_parse_record();

// The step's effect-syntax state, or null before the first MODEL statement.
EffectSyntaxState* step_effect_syntax();

// Sets the parse completion code (kept at its largest); later actions then
// do nothing and the front end ends the step after the parse.
void fail_parse(int32_t code);
bool parse_failed();
bool semantic_debug();

OptionSlot* statement_slot(const StatementNode* statement, int32_t slot);

// The PROC statement's variable list 1 (continuous) or 2 (CLASS).
OptionSlot* variable_list(int32_t list);

// The count and the items of a list slot.
inline int32_t& list_count(OptionSlot* list) { return list->value.list.count; }
inline int32_t* list_items(OptionSlot* list) { return static_cast<int32_t*>(list->pointer); }

// Marks a slot as a list of 32-bit integers.
inline void mark_integer_list(OptionSlot* list) {
  list->present = kSlotList;
  list->kind = kSlotKindIntegers;
}

// The text list a slot holds, or null.
inline const TextListBlock* slot_text_list(const OptionSlot* slot) {
  return static_cast<const TextListBlock*>(slot->pointer);
}

// The text list in a statement's option slot; null for no statement or a
// statement without options.
inline const TextListBlock* statement_text_list(const StatementNode* statement, int32_t slot) {
  if (statement == nullptr || statement->options == nullptr) return nullptr;
  return slot_text_list(statement_slot(statement, slot));
}

// True when the blank-padded statement name is `keyword` followed by blanks.
bool statement_is(const StatementNode* statement, const char* keyword);
