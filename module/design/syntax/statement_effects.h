// A statement's own effect list: the effects of one statement in the order
// written, in the option slot that the grammar names for it.
#pragma once

#include <cstdint>

struct StatementNode;
struct EffectNode;

// Appends the node to the statement's list in `slot`. A node already in the
// list is not appended again, except in CONTRAST, ESTIMATE, SLICE, RESTRICT
// and TEST statements (indexed mode drops repeats in every statement).
void append_statement_effect(const StatementNode* statement, int32_t slot, EffectNode* node);

// Appends the effect-syntax state's current effect, when there is one, to
// the current statement's effect list (in the slot the parse record names)
// and writes its name under SEM debug. False when the parse has failed.
bool list_current_effect();
