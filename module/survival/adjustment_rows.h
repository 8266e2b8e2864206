// The rows a direct-adjusted curve averages over, with one GROUP= level
// imposed on each: every observation the BY group read, in every stratum,
// or, with COVARIATES=, every covariate set the BY group reads. Row i holds
// its design row x_i (p values), its OFFSET= value o_i (0 without OFFSET=)
// and its weight w_i: FREQ x WEIGHT (FREQ as read) for an observation, 1
// for a covariate set. An observation is left out when FREQ, WEIGHT or the
// OFFSET= value is missing, WEIGHT is below 0, FREQ x WEIGHT is not above
// 0, or its design row cannot be built or has a missing value; a covariate
// set when a CLASS value is not a level or its row cannot be built or has a
// missing value. Time and status play no part: the average is over the
// sample's covariates.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

inline int32_t adjustment_row_length(int32_t p) { return p + 2; }

// The most rows a level can have: the size of `rows` in rows.
int64_t adjustment_row_capacity(const StepSettings* settings, const PreparedData* data);

// Writes the rows with level `level` of the GROUP= variable imposed (none
// imposed when `level` is negative) into `rows`; returns their number and
// their weight sum in `total_weight`, or -1 when COVARIATES= has no set for
// the BY group (reported). `program_values` holds the design's numeric
// variables, `levels` the CLASS variables' level indices.
int64_t build_adjustment_rows(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                              InferenceResults* inference, int32_t level, double* program_values, int32_t* levels,
                              double* rows, double* total_weight);

// Copies `count` rows into `centred`, the design values less the stratum's
// means and the OFFSET= value less its mean (`means`: p design means, then
// the OFFSET= mean).
void centre_adjustment_rows(int32_t p, const double* rows, int64_t count, const double* means, bool has_offset,
                            double* centred);
