// A fit made again without the parameters its estimates cannot support.
//
// The start sweep decides which parameters are estimable from the
// information at beta = 0; the covariance sweep at the estimates, with its
// own relative test, can refuse some of them (columns nearly collinear, as
// the powers of a high-degree polynomial, whose dependence shows only at
// the estimates). The tests of that fit would count them while the
// estimates table shows them unestimated, and their moved coefficients
// would stay in the log likelihood. So they are left out, as aliased
// parameters are, and the model is fitted again from the start: every
// test then counts exactly the parameters estimated. Each round leaves out
// at least one parameter, so at most p rounds are made. The sub-fits of
// the Type 1 tests are made again the same way: each row of that table
// then counts the parameters its model estimated.
#include <algorithm>
#include <cstring>

#include "fit/fit_messages.h"
#include "fit/newton_raphson.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"

namespace {

// The last effect of a sub-fit's model (the effects in it lead the model):
// the Type 1 row that the sub-fit gives.
const EffectName& last_effect_of(const DesignRoom* design_room, const char* eligibility) {
  const DesignModel* design = design_room->model.design;
  int32_t last = 0;
  for (int32_t e = 0; e < design->effect_count; ++e) {
    const ModelEffect& effect = design->effects[e];
    for (int32_t j = effect.first_column; j < effect.first_column + effect.column_count; ++j)
      if (eligibility[j] < '2') last = e;
  }
  return design_room->effect_names[last];
}

}  // namespace

int32_t refit_without_lost_pivots(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility,
                                  NewtonLoop loop, int32_t subfit, const FitFollowUp& follow_up) {
  const int32_t p = state->data.param_count;
  char* kept = state->fit.refit_eligibility;
  std::memcpy(kept, eligibility, static_cast<size_t>(p));
  int32_t result = kNewtonRankLost;
  int32_t lost = 0;
  while (result == kNewtonRankLost) {
    for (int32_t j = 0; j < p; ++j) {
      if (kept[j] >= '2' || state->fit.start_sweep_status[j] != '1' || state->fit.sweep_status[j] == '1') continue;
      kept[j] = '2';
      ++lost;
    }
    // The fit starts from the null block, as the first one did.
    std::fill(state->fit.beta, state->fit.beta + p, 0.0);
    evaluator(state, state->fit.beta);
    result = loop(state, evaluator, kept, subfit, follow_up);
  }
  if (subfit != 0) {
    const EffectName& effect = last_effect_of(&state->design, eligibility);
    host_write_message(kCatalogueProcedure, kMessageType1SingularAtEstimates, effect.length, effect.text, lost);
  } else {
    host_write_message(kCatalogueProcedure, kMessageSingularAtEstimates, lost);
  }
  raise_completion_code(&state->ledger, kCodeWarning);
  return result;
}
