// The level-combination pass of a less-than-full-rank design: one read of
// the observations that collects, for every effect with CLASS members, the
// combinations of its members' levels that occur in usable observations.
// Each effect's table then holds one row per combination (crossed levels,
// then nested levels), ascending by the nested levels first.
#pragma once

#include <cstdint>

struct DesignContext;

// 0, or nonzero when the input could not be restarted or read to its end
// (the tables are then left empty).
int32_t collect_level_combinations(DesignContext* context);
