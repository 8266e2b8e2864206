/*
 * Turns one likelihood pass into a finished derivative block: zeroed storage, then the pass's A
 * and B parts, then singularity scales, then their sum.
 */
#include "likelihood/likelihood_block.h"

#include <algorithm>
#include <cmath>

#include "likelihood/derivative_block.h"
#include "numeric/vector_kernels.h"

void fill_likelihood_block(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                           FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                           LikelihoodPass pass, double* block, double* value, double scale_factor) {
  const int32_t m = rows.length();
  std::fill(block, block + derivative_block_length(m), 0.0);
  *value = 0.0;
  double* a = block;
  double* b = block + evaluator_scratch_offset(m);
  pass(ledger, settings, design, data, fit, bayes_run, rows, point, kWeightFreqTimesWeight,
       {value, block + score_row_offset(m), a, b});
  double* scales = block + singularity_scales_offset(m);
  // The scales must be taken before A and B are merged: A_jj = -2 and B_jj = 3 with factor 1000
  // give 5000, while the merged entry is only 1.
  for (int32_t j = 0; j < m; ++j) {
    const int64_t d = packed_diagonal_index(j);
    scales[j] = scale_factor * (std::fabs(a[d]) + b[d]);
  }
  vector_add(a, a, b, static_cast<int32_t>(packed_triangle_count(m)));
}
