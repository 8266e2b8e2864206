// COVS(AGGREGATE): the observations with the same values of the ID
// variables form one cluster, in whatever stratum they are, and the
// cross-product of the score residuals is taken over the clusters' sums:
//   B = sum over clusters c of (sum_{i in c} F_i W'_i L_i)(...)'.
#pragma once

#include <cstdint>

#include "dataprep/id_values.h"
#include "frontend/ground/procedure_state.h"

// Adds to `target` (packed p(p+1)/2) the outer product of each cluster's
// summed residual, from the `count` aggregation records the score
// residual pass wrote to `at_risk_file` (fit/score_residuals.h). The
// records are sorted by the ID values into `raw_obs_file` with the host
// sort and summed in one sequential pass; both files are emptied at the
// end. A sort that fails ends the step (code 1020): records in any other
// order would split clusters.
void aggregate_by_id(ProcedureState* state, int64_t count, double* target);

// Whether two records hold the same ID values: numeric values equal, or
// both missing (of any kind); character values equal byte for byte.
bool same_id_values(const StepSettings* settings, const PreparedData* data, const char* a, const char* b);
