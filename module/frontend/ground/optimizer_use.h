// One problem on the step's optimizer handle (the optimizer bridge): what
// every user of the handle does before it fills the handle with its own
// problem.
#pragma once

#include "frontend/ground/procedure_state.h"

struct OptimizerOptionsRecord;

// Readies the handle for a new problem: after an earlier use in the step
// its reset clears what that use left (callbacks, constraints, bounds);
// the step's first use marks the handle used.
void begin_optimizer_problem(FitState* fit);

// The optimizer prints its own tables (under the names the bridge was
// loaded with) only under an NLOPTIONS statement whose print level is 1 to
// 4, never under NOPRINT, and only when the user allows it.
bool optimizer_may_print(const StepSettings* settings, const FitState* fit);
void set_optimizer_printing(FitState* fit, OutputSetup* output, bool printing);

// Without an NLOPTIONS statement the posterior-mode search and the
// spline-baseline fit are held to these criteria: their solutions start the
// samplers and are reported as estimates, so they are wanted close to the
// double precision (GCONV 1e-14, ABSGCONV 1e-9, FCONV the relative
// precision of a double, no change criteria).
void hold_to_tight_criteria(OptimizerOptionsRecord* options);
