// The start-vector check: which parameters are linear combinations of
// others at the start of a BY group's fit, recorded as the general form of
// the estimable functions (hypothesis_matrix.h) that the Type 3 rows, the
// estimability of contrasts and the post-fitting statements start from.
//
// The information at the current coefficients is swept pivot by pivot in
// index order; a pivot that cannot be swept is expressed in the earlier
// swept ones. With constructed effects the information also becomes the
// matrix of the effects' comparison cache.
#include "fit/start_singularity.h"

#include <algorithm>

#include "dataprep/group_arrays.h"
#include "design/hypotheses/effect_containment.h"
#include "design/hypotheses/hypothesis_matrix.h"
#include "likelihood/derivative_block.h"
#include "host/pools.h"

namespace {

// The information at the start: the fixed effects alone at 0 under a
// RANDOM statement, else at the current coefficients with the fit's own
// evaluator.
void evaluate_start_information(ProcedureState* state, LoglikNewtonFn evaluator) {
  const int32_t p = state->data.param_count;
  if (state->settings.random_spec != nullptr) {
    // The point 0 has an array of its own: the evaluators' walks use
    // host_sweep_work for their sums.
    GroupArrays arrays(&state->ledger);
    double* point = arrays.make<double>(std::max(p, 1), "the start-vector check's point");
    if (point == nullptr) return;
    RandomEffectSpec* random = state->settings.random_spec;
    state->settings.random_spec = nullptr;
    std::fill_n(state->fit.derivative_block, packed_triangle_count(p) + p, 0.0);
    double value = 0;
    state->fit.loglik_random(state, point, &value, state->fit.derivative_block + score_row_offset(p),
                             state->fit.derivative_block);
    state->settings.random_spec = random;
    pool_free(state->ledger.group_pool, point);
    return;
  }
  if (evaluator != nullptr) evaluator(state, state->fit.beta);
}

}  // namespace

void check_start_singularity(ProcedureState* state, LoglikNewtonFn evaluator) {
  DesignModel* design = state->design.model.design;
  const int32_t p = state->data.param_count;
  GroupArrays arrays(&state->ledger);
  auto* information = arrays.make<double>(packed_triangle_count(p), "the start-vector check's information");
  auto* diagonal = arrays.make<double>(p, "the start-vector check's diagonal");
  auto* status = arrays.make<char>(p + 1.0, "the start-vector check's pivot marks");
  if (arrays.failed()) return;
  evaluate_start_information(state, evaluator);
  if (design->entry_count > 0)
    attach_effect_comparison_cache(design, state->fit.derivative_block, p, state->ledger.step_pool);
  std::copy_n(state->fit.derivative_block, packed_triangle_count(p), information);
  state->fit.hypothesis_request = make_hypothesis_request(state->ledger.group_pool, design);
  record_estimable_functions(state->fit.hypothesis_request, information, state->settings.singular, diagonal, status,
                             state->fit.host_sweep_work);
}
