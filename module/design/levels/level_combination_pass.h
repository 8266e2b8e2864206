// The level-combination pass of a less-than-full-rank design: one read of
// the observations that collects, for every effect with CLASS members, the
// combinations of its members' levels that occur in usable observations.
// Each effect's table then holds one row per combination (crossed levels,
// then nested levels), ascending by the nested levels first.
//
// When the threaded level pass kept its raw-value caches (under the
// levelization's test switch, with THREADS on), the step's thread reads and
// accepts the observations exactly as the serial pass does, but finds their
// levels by raw value in the caches instead of formatting them, and hands
// the level indices, in batches, to workers that keep their own
// combination trees; the trees are merged once every worker is idle, so the
// tables are the serial pass's. A worker that fails is reported (174/66,
// 174/55 or 174/56, design completion code 1012) and the pass reads the
// input again serially.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree_node.h"

struct DesignContext;
struct DesignModel;
struct ModelEffect;

// 0, or nonzero when the input could not be restarted or read to its end
// (the tables are then left empty).
int32_t collect_level_combinations(DesignContext* context);

// One distinct combination of an effect: its key is the nested members'
// levels, then the crossed members'.
struct CombinationNode {
  TreeNode header;
  int32_t key[1];
};
inline constexpr int32_t kCombinationKeyOffset = static_cast<int32_t>(offsetof(CombinationNode, key));

// The bytes of a combination node of effect `e`.
int64_t combination_node_bytes(const ModelEffect& e);

// The key of effect `e` for the observation whose level indices (one per
// CLASS variable) are `levels`. False when the observation adds nothing to
// the effect: under the pass option that keeps unusable observations, a
// key with an absent level.
bool fill_combination_key(const DesignModel* design, const ModelEffect& e, const int32_t* levels, int32_t* key);
