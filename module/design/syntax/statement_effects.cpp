/*
 * Keeps a statement's effects as a growing array of node pointers in one of its option slots.
 * append_statement_effect checks for a repeat, makes room and stores; list_current_effect calls it
 * for the state's current effect. Repeats are judged by node address, so equal effects must
 * already share one node. Indexed mode asks the tree in statement_index instead of scanning the
 * array, and both must receive each new node.
 */
#include "design/syntax/statement_effects.h"

#include <algorithm>

#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/syntax/effect_indexes.h"
#include "design/syntax/parse_access.h"
#include "host/host_entries.h"

namespace {

constexpr int32_t kFirstListCapacity = 10;
constexpr int32_t kDebugNameIndent = 50;
constexpr int32_t kLargestCount = 2147483647;

bool keeps_repeats(const StatementNode* s) {
  return statement_is(s, "CONTRAST") || statement_is(s, "ESTIMATE") || statement_is(s, "SLICE") ||
         statement_is(s, "RESTRICT") || statement_is(s, "TEST");
}

}  // namespace

void append_statement_effect(const StatementNode* statement, int32_t slot, EffectNode* node) {
  EffectSyntaxState* state = step_effect_syntax();
  OptionSlot* list = statement_slot(statement, slot);
  auto** items = static_cast<EffectNode**>(list->pointer);
  auto** index = reinterpret_cast<ThreadedTreeNode**>(&state->statement_index);
  if (state->indexed_mode != 0) {
    // The key is the pointer's own bytes, hence the address of node as the probe.
    if (find_threaded_node_by_bytes(*index, &node, kEffectIndexKeyOffset, sizeof node) != nullptr) return;
  } else if (!keeps_repeats(statement)) {
    for (int32_t i = 0; i < list_count(list); ++i)
      if (items[i] == node) return;
  }
  if (list_count(list) >= kLargestCount) {
    host_write_message(kCatalogueEffects, kMsgListTooLong, kLargestCount);
    host_end_step(kCodeSetupFailure, 0);
  }
  int32_t& capacity = list->value.list.capacity;
  if (list_count(list) >= capacity) {
    // Capacity runs 10, 20, 40 and so on; doubling in 64 bits avoids overflow before the cap
    // applies.
    int32_t grown = capacity == 0 ? kFirstListCapacity
                                  : static_cast<int32_t>(std::min<int64_t>(2LL * capacity, kLargestCount));
    list->pointer = grow_pool_array(list->pointer, capacity, grown, sizeof(EffectNode*));
    capacity = grown;
    list->present = kSlotList;
    list->kind = kSlotKindPointers;
    items = static_cast<EffectNode**>(list->pointer);
  }
  items[list_count(list)++] = node;
  if (state->indexed_mode != 0) {
    auto* entry = static_cast<EffectIndexNode*>(allocate_block_32(state->index_pool));
    entry->effect = node;
    insert_threaded_node_by_bytes(index, &entry->header, kEffectIndexKeyOffset, sizeof node);
  }
}

bool list_current_effect() {
  const EffectSyntaxState* state = step_effect_syntax();
  const ParseRecord* record = step_parse_record();
  EffectNode* effect = state->current;
  if (effect == nullptr) return true;
  append_statement_effect(record->current_statement, record->effect_list_slot, effect);
  // The append returns no status, so the completion code is asked instead.
  if (parse_failed()) return false;
  if (semantic_debug()) {
    host_debug_write_text(0, effect->name, static_cast<int32_t>(effect->name_length), kDebugNameIndent);
    host_debug_flush(0);
  }
  return true;
}
