// The row of an observation's level combination in an effect's table of
// observed combinations (less-than-full-rank coding). The table's rows
// ascend by the nested members' levels first, then by the crossed
// members'; the mixed-radix multipliers, when present, give the row the
// combination would have if every combination occurred, which bounds the
// binary search from above.
#pragma once

#include <cstdint>

struct DesignModel;
struct ModelEffect;

// 0 for an effect without CLASS members; -1 when it has no table; the row
// count when the combination is absent (a level outside the members'
// levels included).
int32_t find_level_combination(const ModelEffect* effect, const int32_t* levels);

// The multipliers of the effect's members in member order, written into
// the second half of its member block; none when the full grid of
// combinations would not fit a 32-bit integer.
void set_combination_multipliers(const DesignModel* design, ModelEffect* effect);
