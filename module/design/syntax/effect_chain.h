// The effect chain: every distinct effect of the step once, in order of
// first appearance. ADDEFF adds a node unless it duplicates one; bar
// expressions a|b|c are expanded into all their crossings.
#pragma once

#include <cstdint>

#include "effect_syntax.h"

struct HostPool;

// Adds the candidate to the chain (head, tail link) unless a duplicate is
// found. Returns -1 on failure (the candidate is then freed and its slot
// cleared, and the parse completion code is set), 0 when not added (the
// result slot holds the duplicate, or null when the degree limit refused the
// candidate; the caller frees it), 1 when new (the result slot holds the
// candidate; under add mode 2 it is not linked).
int32_t ADDEFF(EffectNode** candidate, EffectNode** head, EffectNode*** tail, EffectNode** result,
               void** index_root, double* counter, int32_t add_mode);

// ADDEFF that always adds, searching through the index at `index_root` (its
// nodes from `index_pool`) or, without a pool, along the chain: the private
// chain of a bar expansion.
int32_t add_crossed_effect(EffectNode** candidate, EffectNode** head, EffectNode*** tail, EffectNode** result,
                           void** index_root, double* counter, HostPool* index_pool);

// Expands the state's factor chain F1 ... Fk into F1, F2, F1*F2, F3, F1*F3,
// F2*F3, F1*F2*F3, ... (crossings above the degree limit are neither kept
// nor crossed further), adds them to the effect chain and to the current
// statement's effect list. 0, or -1 on failure.
int32_t AddBarEffects();

// Empties the state's factor chain.
void clear_factor_chain(EffectSyntaxState* state);
