// One BY group of the normal road, in its fixed order: data preparation,
// summaries, the fit chosen by the data layout and TIES=, the analyses that
// follow a fit, the Bayesian analyses, the post-fit store, the ROC
// sub-model fits, OUTPUT and BASELINE, and the group's clean-up.
#pragma once

#include "frontend/ground/procedure_state.h"

void run_by_group(ProcedureState* state);
