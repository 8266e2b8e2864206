/*
 * Runs the loop that `ridging` selects and, when it reports lost rank, passes the same loop and
 * arguments on to the refit, whose result is returned.
 */
#include "fit/newton_raphson.h"

int32_t fit_newton_raphson(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility, int32_t subfit,
                           const FitFollowUp& follow_up) {
  const NewtonLoop loop = state->settings.ridging != 0 ? &run_newton_with_ridging : &run_newton_with_step_halving;
  const int32_t result = loop(state, evaluator, eligibility, subfit, follow_up);
  return result == kNewtonRankLost
             ? refit_without_lost_pivots(state, evaluator, eligibility, loop, subfit, follow_up)
             : result;
}
