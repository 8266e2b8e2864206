// Design rows: one double per design column of a design, computed from one
// observation's continuous values and CLASS level indices.
//
// Under full-rank coding an effect's columns are the products of its
// members' coded columns (the first crossed member varies slowest), in the
// block of its nested level combination, times the product of its
// continuous members. Under less-than-full-rank coding an effect has one
// column per observed level combination, which holds the product.
//
// An effect whose continuous product is missing, or whose CLASS levels or
// level combination are not known, gets the missing value (kind 0xD1) in
// all its columns: a row never silently holds zeros for what it could not
// compute. Rows are built on one thread at a time per design: the per-effect
// work records and the context's buffers are rewritten by every row.
#pragma once

#include <cstdint>

struct DesignContext;
struct DesignModel;
struct ModelEffect;

// The row of the observation given by `values` (one per continuous
// variable) and `levels` (one per CLASS variable), without checks.
void compute_design_row(DesignContext* context, const double* values, const int32_t* levels, double* row);

// The same after checking that the observation gives a usable row: returns
// 0 when the row was written; otherwise a mask with 0x02 set (with 0x08 for
// a CLASS value that is not a level, 0x10 for a missing continuous value of
// an effect, 0x20 for an absent level combination) and nothing written.
int32_t compute_design_row_validated(DesignContext* context, const double* values, const int32_t* levels,
                                     double* row);

// Whether every row of the context's design is its continuous values as
// given: effect j is the j-th continuous variable alone, bound to a data set
// variable, in column j, and every effect counts. For values none of which
// is missing, compute_design_row_validated then writes the first
// column-count values unchanged, so a caller that has checked them may copy
// them instead. False for any other design.
bool rows_are_continuous_values(const DesignContext* context);

// The row from the per-effect work records (continuous products and
// combination indices) as the caller left them; `values` and `levels`, when
// given, are copied into the context first. Returns the effect count.
int32_t build_design_row(DesignContext* context, const double* values, const int32_t* levels, double* row);

// Writes effect `effect`'s columns at `out` (its first column in the row).
// 0 when nothing was written (no columns, or missing values written); 1,
// or under full-rank coding with crossed members the number of coded
// columns. When the context supplies code vectors for some of the effect's
// CLASS members, they take the place of those members' coding (see
// supplied_code_columns.h).
int32_t fill_effect_columns(DesignContext* context, int32_t effect, double* out);

// Sets effect `effect`'s columns of the whole row `row` from its work
// record, the other columns untouched.
void build_effect_columns(DesignContext* context, int32_t effect, double* row);

// The same for the group of effects expanded from one split constructed
// effect: `group_size` effects from `effect` on (0: the effect and the
// expanded copies that follow it), each filled from the first effect's
// work record. Returns the group's column count.
int32_t build_effect_group_columns(DesignContext* context, int32_t effect, int32_t group_size, double* row);

// The product of the effect's continuous values (one per continuous
// variable of the design), or the 0xD1 missing value when one of them is
// missing. With `skip_unbound`, a member whose variable has no host
// variable takes no part.
double effect_continuous_product(const DesignModel* design, const ModelEffect& effect, const double* values,
                                 bool skip_unbound);
