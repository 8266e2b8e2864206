// The level layout of the model effects: which CLASS levels (and which
// columns of constructed members) make each design column of an effect.
//
// Under full-rank coding an effect's level combinations are the full grid
// of its members' coded columns: for each crossed member the non-reference
// levels (EFFECT, REFERENCE and ORDINAL codings) or the column numbers of
// the other codings, for each nested member every level. Under
// less-than-full-rank coding they are the combinations observed in the
// data. The column-to-level map gives, for every column of the effect, the
// column of each constructed member followed by the level of each CLASS
// member (crossed, then nested).
#pragma once

#include <cstdint>

struct DesignContext;
struct DesignModel;
struct ModelEffect;
struct HostPool;

// Builds the full-rank level-combination table of `effect` from `pool`:
// one row per CLASS-part column, nested combinations outermost, the last
// member of each kind varying fastest. `work` holds 3 x (CLASS variable
// count) integers, or is null. Returns 0.
int32_t build_full_rank_combinations(DesignModel* design, HostPool* pool, ModelEffect* effect, int32_t* work);

// Lays out the effects of the context's design (`count` 0: every effect;
// otherwise the `count` listed effect indices), allocating from the
// context's pool. Returns 0.
int32_t layout_effect_levels(DesignContext* context, int32_t count, const int32_t* effects);

// Number of CLASS-part columns a crossed member of an effect contributes
// under full-rank coding: its level count less one, or all its levels for
// the first crossed member of effect 0 when the levelization gave it all.
int32_t crossed_member_columns(const DesignModel* design, const ModelEffect* effect, int32_t member);
