// Index nodes of indexed mode: threaded trees that keep duplicate searches
// logarithmic for statements with very many effects. Every node is a
// 32-byte block from the state's index pools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/syntax/threaded_tree.h"
#include "effect_syntax.h"

struct HostPool;

// The effect index and the statement-list index: a pointer to a node.
struct EffectIndexNode {
  ThreadedTreeNode header;
  EffectNode* effect;
};
static_assert(sizeof(EffectIndexNode) == 32);
inline constexpr int32_t kEffectIndexKeyOffset = offsetof(EffectIndexNode, effect);

// The continuous-list and CLASS-list indexes (variable number -> list
// position) and the term index (position -> variable number).
struct VariableIndexNode {
  ThreadedTreeNode header;
  int32_t key;
  int32_t value;
};
static_assert(sizeof(VariableIndexNode) == 32);
inline constexpr int32_t kVariableIndexKeyOffset = offsetof(VariableIndexNode, key);

// The ordering of the effect index: compare_effect_nodes of the probe's
// effect against the indexed node's (the probe is an EffectIndexNode both
// when a node is inserted and when one is sought); `context` points at a
// bool, the CONTRAST flag.
int32_t order_effect_index(const void* probe, const ThreadedTreeNode* node, void* context);

// Puts every effect of the chain from `head` into the effect index at
// `root`, its nodes from `pool`.
void index_effect_chain(EffectNode* head, void** root, HostPool* pool);

// The index of variable list 1 or 2 of the state, built from the list on
// first use.
ThreadedTreeNode** variable_list_index(EffectSyntaxState* state, int32_t list);

// Records a variable number at a list position in the list's index.
void index_list_variable(EffectSyntaxState* state, int32_t list, int32_t variable, int32_t position);
