/*
 * Keeps threaded trees that replace linear searches: one orders effect nodes by
 * compare_effect_nodes, the others map a variable number to its position in a list. A list's tree
 * is built when first asked for, and index_list_variable then adds later entries.
 */
#include "design/syntax/effect_indexes.h"

#include "design/syntax/effect_nodes.h"
#include "design/syntax/parse_access.h"

int32_t order_effect_index(const void* probe, const ThreadedTreeNode* node, void* context) {
  return compare_effect_nodes(static_cast<const EffectIndexNode*>(probe)->effect,
                              reinterpret_cast<const EffectIndexNode*>(node)->effect, *static_cast<bool*>(context),
                              nullptr);
}

void index_effect_chain(EffectNode* head, void** root, HostPool* pool) {
  // Matches the flag add_effect passes when AddBarEffects searches this index, since that path is
  // taken only outside CONTRAST; one tree must keep to one ordering.
  bool contrast = false;
  auto** index = reinterpret_cast<ThreadedTreeNode**>(root);
  for (EffectNode* n = head; n != nullptr; n = n->next) {
    auto* entry = static_cast<EffectIndexNode*>(allocate_block_32(pool));
    entry->effect = n;
    insert_threaded_node_ordered(index, &entry->header, order_effect_index, &contrast);
  }
}

ThreadedTreeNode** variable_list_index(EffectSyntaxState* state, int32_t list) {
  void** root = list == kSlotContinuousList ? &state->continuous_index : &state->class_index;
  auto** tree = reinterpret_cast<ThreadedTreeNode**>(root);
  if (*tree == nullptr) {
    OptionSlot* items = variable_list(list);
    for (int32_t i = 0; i < list_count(items); ++i) index_list_variable(state, list, list_items(items)[i], i);
  }
  return tree;
}

void index_list_variable(EffectSyntaxState* state, int32_t list, int32_t variable, int32_t position) {
  void** root = list == kSlotContinuousList ? &state->continuous_index : &state->class_index;
  auto* node = static_cast<VariableIndexNode*>(allocate_block_32(state->index_pool));
  node->key = variable;
  node->value = position;
  // The first position of a variable stays, unless the list was cut back
  // below it since: then the new position replaces it.
  auto* held = reinterpret_cast<VariableIndexNode*>(insert_threaded_node_by_int(
      reinterpret_cast<ThreadedTreeNode**>(root), &node->header, kVariableIndexKeyOffset));
  OptionSlot* items = variable_list(list);
  // Suppose variable 12 was recorded at position 5, the list was cut to 3 entries and 12 came back
  // at position 3. The count is then 4, so the held 5 is out of date and becomes 3.
  if (held != node && (held->value >= list_count(items) || list_items(items)[held->value] != variable))
    held->value = position;
}
