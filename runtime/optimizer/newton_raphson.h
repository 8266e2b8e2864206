// The Newton-Raphson technique (code 4): at each iterate the Hessian
// callback gives f, g and H; the step solves (H + r I) d = -g with the
// ridge r = 0 while H is positive definite, and a backtracking line search
// halves the step until the objective falls by a sufficient amount. When no
// step length lowers the objective the ridge is raised tenfold, which turns
// the step towards steepest descent and shortens it.
#pragma once

#include "optimizer/objective_evaluation.h"
#include "optimizer/technique_outcome.h"

namespace rt::optimizer {

// MAXITER= when the options leave it to the technique.
inline constexpr int32_t kNewtonDefaultIterations = 50;
// MAXFUNC= when the options leave it to the technique.
inline constexpr int32_t kNewtonDefaultFunctionCalls = 125;

TechniqueOutcome run_newton_raphson(ObjectiveEvaluation& evaluation, const OptimizerOptionsRecord& options);

// Full Newton steps from `y`, a point where another technique converged:
// each is kept while it shrinks the largest gradient element and raises
// the objective by no more than rounding, at most a few. Near a maximum
// each step squares the error, so the point gains the digits that a
// quasi-Newton run, which stops on the objective's change, leaves. Returns
// the steps kept; `y` holds the last point kept.
int32_t finish_with_newton_steps(ObjectiveEvaluation& evaluation, std::vector<double>& y);

}  // namespace rt::optimizer
