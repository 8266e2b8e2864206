// The columns of a BY group's published posterior sample. Under BY groups
// each group's sample has the columns of the step, whichever parameters
// the group has: its coefficients follow the design columns of the model
// over the whole input, and a design column the group has no coefficient
// for is a column missing in every row. OUTPOST= then receives every
// group's draws under the same columns, which its first group set. Without
// BY groups the columns are the sampler's own.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "mcmc/sample_column_layout.h"

// For each design column of the step's model, the index among the group's
// `count` coefficients `names` of the one of its name, or -1 where the
// group has none (group pool). Null when the array
// cannot be had (the group ends).
const int32_t* step_column_coefficients(StepLedger* ledger, DesignRoom* design, const ColumnNameRef* names,
                                        int32_t count);

// The sampled parameters as the sample's columns say them: `n` parameters
// named `names`, the coefficients the `count` from `first`, ahead of them
// the model's baseline parameters and after them any others (Tau). The
// first column follows column `first_column` - 1 of the sample. Under BY
// groups the columns are the baseline parameters, the step's design
// columns, any coefficient those did not place, and the others; without
// them one column per parameter, in order. False when the group's arrays
// cannot be had (the group ends).
bool plan_sample_columns(StepLedger* ledger, StepSettings* settings, DesignRoom* design, const ColumnNameRef* names,
                         int32_t n, int32_t first, int32_t count, int32_t first_column, SampleColumnLayout** layout);
