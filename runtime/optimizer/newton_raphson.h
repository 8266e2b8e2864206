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

}  // namespace rt::optimizer
