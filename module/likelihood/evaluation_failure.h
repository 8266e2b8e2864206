// A likelihood that cannot be evaluated at a point: an integral of the
// EXACT method that did not converge, or DISCRETE sums that the direct
// arithmetic cannot hold. The evaluation is not used: its value becomes the
// missing value, the first failure of the BY group writes its message and
// raises the completion code to 112, and `evaluation_failed` stays set for
// the rest of the group, so that the fit stops at the last point it could
// evaluate and reports that it did not converge.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Marks the evaluation failed and sets *value to the missing value. True
// when this is the group's first failure: the caller then writes the
// message that says what failed.
bool mark_evaluation_failed(StepLedger* ledger, FitState* fit, double* value);
