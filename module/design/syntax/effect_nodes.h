// Effect nodes: their sorted member lists, the order in which two nodes
// compare, copies for crossings, release and the debug dump.
//
// Member lists keep their codes sorted: codes below -1 first in decreasing
// order (extra names by index, then constructed effects by index), then
// list positions in increasing order. Continuous members may repeat (x*x is
// a square); the other lists hold each code once, except constructed-effect
// codes.
#pragma once

#include <cstdint>

#include "effect_syntax.h"

// Member list types of insert_effect_member.
enum MemberListType : int32_t {
  kMemberContinuous = 1,
  kMemberCrossed = 2,
  kMemberNested = 3,
  kMemberValued = 4,
  kMemberExtraName = 5,     // continuous, an extra name
  kMemberConstructed = 6,   // crossed, a constructed effect
};

// A zero-filled node from the global pool with a name buffer sized for the
// state's name limit.
EffectNode* new_effect_node(const EffectSyntaxState* state);
int32_t effect_name_buffer_size(const EffectSyntaxState* state);

// Inserts a member in sorted place. A repeated crossed, nested or valued
// member is dropped; a valued member given a second, different value is an
// error (174/9) while the parser reads a term, and marks the node as a
// discarded crossing (mark -1) while terms are crossed.
void insert_effect_member(int32_t code, EffectNode* node, int32_t type, const char* value);

// The order of a against b (-1, 0, +1, or the signed result of comparing two
// values); 0 means a duplicates b. In a CONTRAST statement a node equals a
// response effect b of any kind.
int32_t compare_effect_nodes(const EffectNode* a, const EffectNode* b, bool contrast, int32_t* result);

// Number of continuous, crossed and nested members.
int32_t effect_degree(const EffectNode* node);

// A new node with a fresh name buffer and copies of the member lists and
// values of `source`, of its kind.
EffectNode* copy_effect_node(const EffectSyntaxState* state, const EffectNode* source);

void free_effect_node(EffectNode* node);
void dump_effect_node(const EffectNode* node);
