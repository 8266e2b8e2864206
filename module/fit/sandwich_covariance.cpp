// The robust sandwich covariance of COVS: V B V, V the model-based
// covariance (the inverse information) and B the cross-product of the
// weighted score residuals, summed over the ID clusters first under
// COVS(AGGREGATE). At beta = 0 the same B, bordered by the score vector,
// is kept in `robust_information_file` for the robust score test of the
// global null hypothesis, U' B^-1 U.
//
// `auxiliary_risk_sums`, the evaluators' work array of (p+1)(p+2)/2 + p
// doubles, is the work matrix: after a fit B in its first p(p+1)/2
// doubles; at beta = 0 the bordered form of a derivative block
// (likelihood/derivative_block.h): B, the score row U, a zero corner and the
// diagonal of B as the singularity scales.
#include "fit/sandwich_covariance.h"

#include <algorithm>
#include <cassert>

#include "dataprep/group_files.h"
#include "fit/aggregation_by_id.h"
#include "likelihood/derivative_block.h"
#include "fit/risk_set_blocks.h"
#include "fit/pivot_sweeps.h"
#include "fit/score_residuals.h"
#include "numeric/packed_kernels.h"

namespace {

// One pass of the score residuals over every stratum with rows, then the
// aggregation by ID.
void accumulate_cross_product(ProcedureState* state, double* score, bool keep_rows) {
  const bool aggregate = (state->settings.cov_kind & kCovarianceAggregated) != 0;
  ResidualTargets targets{state->fit.auxiliary_risk_sums, score, aggregate, keep_rows, 0};
  rewind_group_file(state->data.sorted_obs_file);
  if (aggregate) empty_group_file(state->data.at_risk_file);
  if (keep_rows) empty_group_file(state->data.scratch_file);
  accumulate_score_residuals(&state->ledger, &state->settings, &state->design, &state->data, &state->fit,
                             state->data.risk_block_file, &targets);
  if (aggregate) aggregate_by_id(state, targets.aggregation_count, state->fit.auxiliary_risk_sums);
}

}  // namespace

void compute_sandwich_covariance(ProcedureState* state) {
  const int32_t p = state->data.param_count;
  if (p == 0) return;
  // The BY-group preparation ends a group whose array it could not get.
  assert(state->fit.robust_covariance != nullptr);
  double* b = state->fit.auxiliary_risk_sums;
  std::fill(b, b + packed_triangle_count(p), 0.0);
  const bool keep_rows = state->output.covs_value_block != nullptr && state->output.covs_value_block->output != nullptr;
  accumulate_cross_product(state, nullptr, keep_rows);
  clear_unswept_parameters(b, p, state->fit.sweep_status);
  packed_sandwich_product(p, state->fit.newton_work_block, b, state->fit.robust_covariance, state->fit.host_sweep_work);
  // V's unswept rows hold the sweep's other blocks, not covariances: the
  // unswept parameters have no robust variance either.
  clear_unswept_parameters(state->fit.robust_covariance, p, state->fit.sweep_status);
}

void store_null_robust_information(ProcedureState* state) {
  const int32_t p = state->data.param_count;
  if (p == 0) return;
  write_risk_set_blocks(state, state->data.risk_block_file);
  double* bordered = state->fit.auxiliary_risk_sums;
  std::fill(bordered, bordered + bordered_block_length(p), 0.0);
  accumulate_cross_product(state, bordered + score_row_offset(p), false);
  double* scales = bordered + singularity_scales_offset(p);
  for (int32_t j = 0; j < p; ++j) scales[j] = bordered[packed_diagonal_index(j)];
  empty_group_file(state->data.robust_information_file);
  write_group_file(state->data.robust_information_file, bordered, 8 * bordered_block_length(p));
}
