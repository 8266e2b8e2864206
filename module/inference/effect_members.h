// Whether a variable of one model effect also takes part in another
// effect of the current model: the hazard ratio of a single coefficient,
// and the profile-likelihood limits of a parameter, exist only for a
// variable that no other effect holds.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct EffectNode;

enum MemberKind { kNumericMember, kClassMember, kConstructedMember };

// Another effect than `effect` whose `effect_status` is below '2' lists
// `member` among its members of that kind.
bool member_shared(const FitState* fit, const DesignModel* design, int32_t effect, MemberKind kind,
                   int32_t member);

// The effect of the current model (`effect_status` below '2') that a
// statement's effect node names, matched by name ignoring case and trailing
// blanks; -1 when none.
int32_t find_model_effect(const DesignRoom* design_room, const FitState* fit, const EffectNode* node);
