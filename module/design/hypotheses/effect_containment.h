// Containment of model effects: whether every column of one effect lies in
// the space of another's, as the Type 3 rows, the contrast fill-in and the
// hierarchy of effect selection need it.
//
// Effects without constructed members are compared by their member lists:
// the same continuous members (with their repeats), and CLASS members of one
// a subset of the other's. Where constructed members leave the lists
// inconclusive the relation is decided numerically, from a cached
// information matrix: b lies in the span of a when sweeping a's columns
// leaves b's columns without variance.
//
// Results: 0 the same effect, -1 the first is contained in the second, 1 the
// second is contained in the first, 999 neither contains the other.
#pragma once

#include <cstdint>

#include "design/hypotheses/key_comparisons.h"

struct DesignModel;
struct HostPool;
struct ModelEffect;

// One per design, shared by every effect with constructed members: a copy
// of the information matrix and the table of containment results.
inline constexpr int32_t kNotCompared = -99;
struct EffectComparisonCache {
  double* matrix;        // packed lower triangle over the design columns
  int32_t order;         // its order: the design's column count when attached
  int32_t** results;     // [i][j]: effect i against effect j; kNotCompared until compared
  HostPool* pool;        // every part of the cache came from it
};

// Containment of effect e1 against effect e2 (records of one design).
int32_t compare_effect_containment(const ModelEffect* e1, const ModelEffect* e2);

// The numeric test: 0 when b's columns lie in the span of a's and both have
// as many columns, 1 when they lie in it and the counts differ, 999 as soon
// as a column of b keeps variance after a's columns are swept; 999 without
// a cache. Both tests are relative to each column's own variance, so the
// scale of the information does not change the answer.
int32_t compare_effect_spans(const ModelEffect* a, const ModelEffect* b, const EffectComparisonCache* cache);

// Attaches one cache to every effect with constructed members, holding a
// copy of the packed matrix of order n; a design without constructed
// members gets none. Every part comes from `pool` (null: the host's global
// pool). Returns 0, or 1 when nothing was attached (no constructed
// members, or an order of 0).
int32_t attach_effect_comparison_cache(DesignModel* design, const double* matrix, int32_t n, HostPool* pool);
// Frees the design's cache and clears every effect's pointer to it.
void release_effect_comparison_cache(DesignModel* design);

// Whether the design has an intercept: effect 0 without members while the
// no-intercept flag is clear. The procedure's models have none; effect 0
// is then a model effect like the others, whatever the flag says.
bool design_has_intercept(const DesignModel* design);

// Whether an effect has members of any kind (the intercept has none).
bool effect_has_members(const ModelEffect& effect);
