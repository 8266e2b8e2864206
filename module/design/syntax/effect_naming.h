// The display name of an effect node: its member names joined as a*b,
// a(b*c) or a(b=1 c=x), cut evenly to the state's name limit.
#pragma once

#include <cstdint>

struct EffectNode;

void name_effect_node(EffectNode* node);

// Sets the node's name to `length` bytes of `text`, in a larger buffer when
// the node's own is too small.
void set_effect_name(EffectNode* node, const char* text, int32_t length);

// The text of a member for naming: an extra name, an EFFECT name, a
// response or factor name, or a data-set variable's name through a list
// position. `list` is the variable list the position belongs to (1 or 2).
bool member_name(const EffectNode* node, int32_t code, int32_t list, const char** text, int32_t* length);
