// Design columns of an effect whose CLASS members have code vectors
// supplied by the caller (the context's `supplied_codes`): a member with a
// vector contributes, in each column, the vector's entry at the member's
// level in that column instead of its own coding of the observation's
// level. This lets a caller evaluate an effect at a mixture of levels (an
// average over a CLASS variable's levels, say).
#pragma once

#include <cstdint>

struct DesignContext;
struct ModelEffect;

// Whether some CLASS member of the effect has a supplied vector.
bool effect_uses_supplied_codes(const DesignContext* context, const ModelEffect& effect);

// Writes the effect's continuous-and-CLASS columns at `out`: the product of
// its continuous members, times per CLASS member its factor in the column:
//   a member with a supplied vector w: w at the member's level there;
//   a nested member without one: 1 where the observation has the
//     column's level, else 0;
//   a crossed member without one: the observation's coded value in that
//     column (an EFFECT-coded reference level gives -1 in every column of
//     its variable; less-than-full-rank coding the indicator of the level).
// A missing factor, or a missing or unknown observation level where it is
// read, makes the column the missing value (kind 0xD1). Returns 1.
int32_t fill_supplied_code_columns(DesignContext* context, const ModelEffect& effect, double product, double* out);
