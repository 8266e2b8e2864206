#include <algorithm>
#include <cmath>

#include "dataprep/risk_set_records.h"
#include "fit/cox_likelihood.h"
#include "fit/derivative_block.h"
#include "fit/firth_penalty.h"
#include "frontend/subsystem_routines.h"
#include "numeric/vector_kernels.h"

namespace {

// The singularity scale of I_jj: this many times the size of its parts.
constexpr double kScaleFactor = 1000.0;

// One pass over the records into a cleared derivative block: A into the
// information, B into the scratch region, then the scales and I = A + B.
void evaluate_newton(ProcedureState* state, const double* beta, LikelihoodPass pass) {
  const int32_t p = state->param_count;
  double* block = state->derivative_block;
  std::fill(block, block + derivative_block_length(p), 0.0);
  state->log_likelihood = 0.0;
  const RiskSetRecord layout = risk_set_record_layout(state);
  RecordRows rows(layout, p);
  double* a = block;
  double* b = block + evaluator_scratch_offset(p);
  pass(state, rows, beta, kWeightFreqTimesWeight, {&state->log_likelihood, block + score_row_offset(p), a, b});
  double* scales = block + singularity_scales_offset(p);
  for (int32_t j = 0; j < p; ++j) {
    const int64_t d = packed_diagonal_index(j);
    scales[j] = kScaleFactor * (std::fabs(a[d]) + b[d]);
  }
  vector_add(a, a, b, static_cast<int32_t>(packed_triangle_count(p)));
}

}  // namespace

void evaluate_breslow_newton(ProcedureState* state, double* coefficients) {
  evaluate_newton(state, coefficients, &add_breslow_likelihood);
  if (state->firth) add_firth_penalty(state, coefficients, false);
}

void evaluate_efron_newton(ProcedureState* state, double* coefficients) {
  evaluate_newton(state, coefficients, &add_efron_likelihood);
}

void evaluate_breslow_newton_td(ProcedureState* state, double* coefficients) {
  evaluate_newton(state, coefficients, &add_breslow_likelihood_td);
  if (state->firth) add_firth_penalty(state, coefficients, true);
}

void evaluate_efron_newton_td(ProcedureState* state, double* coefficients) {
  evaluate_newton(state, coefficients, &add_efron_likelihood_td);
}
