// The raw-value caches of the threaded level pass beyond the pass: each
// worker keeps, per CLASS variable, a tree of the raw values it formatted
// with the level node of each value's formatted text. When a
// level-combination pass follows, every worker's caches are merged into
// worker 0's, which outlive the workers; once the level tables are built,
// the host's text-to-index maps ("kqeaa") give every cached value the level
// index of its text. The combination pass then finds an observation's
// levels by its raw values, without formatting them again; a value the
// caches do not hold is formatted and looked up as in any other pass, so
// that both ways give the same levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree_node.h"

struct DesignModel;
struct LevelNode;
struct LevelWorkerSet;

struct CacheNode {
  TreeNode header;
  LevelNode* level;     // the worker's level of the value: its formatted text
  int32_t level_index;  // once indexed: the variable's level index of that text, -1 none
  uint8_t key[8];       // the raw value: a double, or the text blank-padded to the storage length
};
inline constexpr int32_t kCacheKeyOffset = static_cast<int32_t>(offsetof(CacheNode, key));

// Merges the caches of workers 1, 2, ... into worker 0's (a value worker 0
// has not met is copied with its formatted text into worker 0's chunks).
// The workers must be idle. False when a block could not be had.
bool merge_value_caches(LevelWorkerSet* set);

// Gives every value of the set's kept caches the level index of its
// formatted text, variable by variable, through a text-to-index map of the
// variable's level texts; a variable whose level texts are not all
// distinct keeps its values unindexed (each is then formatted when met).
// Lays out the raw-value buffers of the lookups. False when the map
// extension, a map or a block could not be had: the caches are then of no
// use.
bool index_value_caches(LevelWorkerSet* set, const DesignModel* design);

// The level index of CLASS variable j's current raw value (in the set's
// raw_numbers or raw_texts, at the variable's raw slot) as the indexed
// caches know it: true with *level set (-1 for a text that is not a level),
// false when the caches do not hold the value.
bool cached_level(LevelWorkerSet* set, int32_t j, int32_t* level);
