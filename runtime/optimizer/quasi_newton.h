// The quasi-Newton technique (code 10): limited-memory BFGS on the
// objective-with-gradient callback, run by the NLopt library (its LBFGS
// algorithm, with a More-Thuente line search), which is well kept and does
// this technique well. The run stops on NLopt's own tests of FCONV,
// ABSFCONV, XCONV, ABSXCONV, ABSCONV, MAXFUNC= and MAXTIME=; ABSGCONV and
// MAXITER= (counted as gradient evaluations) are tested here after each
// evaluation. GCONV, GCONV2 and FCONV2 need the Hessian and are not tested.
// A converged run of at most 200 parameters with a Hessian callback is
// finished by full Newton steps (finish_with_newton_steps), which bring
// the solution to double precision where the library stops on the
// objective's change.
#pragma once

#include "optimizer/objective_evaluation.h"
#include "optimizer/technique_outcome.h"

namespace rt::optimizer {

inline constexpr int32_t kQuasiNewtonDefaultIterations = 200;
inline constexpr int32_t kQuasiNewtonDefaultFunctionCalls = 500;

TechniqueOutcome run_quasi_newton(ObjectiveEvaluation& evaluation, const OptimizerOptionsRecord& options);

}  // namespace rt::optimizer
