// Whether the current observation gives valid columns for the constructed
// members of an effect, and the second look at an observation that has
// absent levels or failed LAG lookups: those matter only when some effect's
// columns depend on them.
#pragma once

#include <cstdint>

struct DesignContext;
struct DesignModel;

// 1 when every constructed member of the effect gives valid columns for the
// context's current observation; otherwise 0 with the mask gaining 0x22.
// Returns 0 at once when the mask already has 0x20. A MULTIMEMBER member
// whose variables all lack a level is valid under NOEFFECT: the mask gains
// 0x40 and the effect's empty_member byte is set.
int32_t check_constructed_members(int32_t* mask, const DesignContext* context, DesignModel* design, int32_t effect);

// Every effect (those the selection masks keep), in order, until the first
// that fails: its constructed members must pass the check and its CLASS
// members have levels. True when all pass.
bool effects_have_valid_members(int32_t* mask, const DesignContext* context);

// The LAG lookups of the current observation, once the LAG designs exist:
// false when one fails.
bool look_up_lagged_levels(const DesignContext* context);
