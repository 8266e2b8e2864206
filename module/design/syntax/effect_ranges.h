// The end of an effect expression: bar expressions, variable ranges
// (x1-x5, a--d and the other range forms) and prefix lists (x:) become
// effects of the chain and of the current statement's list.
#pragma once

#include <cstdint>

struct EffectNode;
struct EffectSyntaxState;

// Action 6 of the effect syntax.
void end_effect_expression();

// The operators counted for the expression being read: their total, and
// forgetting them with the degree bound.
int32_t counted_operators(const EffectSyntaxState* state);
void clear_operators(EffectSyntaxState* state);

// The name, variable number and position of a range endpoint term: 1 a
// continuous variable, 2 a crossed variable or factor, 5 an extra name, 0
// failure.
int32_t range_endpoint_name(const EffectNode* node, const char** text, int32_t* length, int32_t* number,
                            int32_t* position);

// Forgets an endpoint variable that no effect of the chain uses, by cutting
// the state's variable list back to the endpoint's position.
void drop_range_endpoint(const EffectNode* node, const int32_t* position, const int32_t* number);

// Adds a one-member node of a range to the chain, named by the member's own
// name. -1, 0 or 1 as ADDEFF.
int32_t add_range_member_effect(EffectNode* node, int32_t raw);
