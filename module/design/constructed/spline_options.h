// The options of a SPLINE effect reconciled into its SplineSpec, the
// columns each variable yields, and the parts a SEPARATE or SPLIT effect is
// split into.
#pragma once

#include <cstdint>

#include "design/constructed/constructed_effects.h"

struct DesignModel;
struct SplineSpec;
struct StatementNode;

// The checks of the statement before anything is allocated, and the number
// of entries the effect yields; -1 after a failure (message written,
// completion code raised).
int32_t count_spline_entries(DesignModel* design, const StatementNode* statement, int32_t variable_count,
                             EffectName name);

// Fills the cleared spec of the effect's first entry from the statement.
// 0, or 1 after a failure.
int32_t build_spline_spec(DesignModel* design, SplineSpec* spec, int32_t variable_count, const StatementNode* statement,
                          EffectName name);

// Basis columns of one variable (at scale `scale` under MULTISCALE).
double spline_variable_columns(const SplineSpec& spec, int32_t scale);
// Columns of the whole effect: every variable at every scale.
double spline_effect_columns(const SplineSpec& spec, int32_t variable_count);

// The scales of the effect: start to end under MULTISCALE, else the one
// scale 0.
int32_t first_scale(const SplineSpec& spec);
int32_t last_scale(const SplineSpec& spec);
int64_t scale_count(const SplineSpec& spec);

// Whether the effect becomes several entries: SEPARATE or SPLIT, unless the
// design keeps constructed effects whole.
bool spline_is_split(const DesignModel* design, const SplineSpec& spec);

// The number of parts of a split effect of `variable_count` variables.
double spline_part_count(const SplineSpec& spec, int32_t variable_count);

// Turns the entry at `first` (its spec built, its numeric indices set) and
// the entries after it into the parts of the split effect, named after the
// effect, their variable, scale and column.
void split_spline_effect(DesignModel* design, int32_t first, int32_t variable_count, EffectName name);
