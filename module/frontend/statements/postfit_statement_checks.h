// Checks of the output set-up that need the whole statement list and the
// finished design: post-fitting statements that cannot run, and the
// resolution of each HAZARDRATIO statement against the model.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// With NOFIT or SELECTION=SCORE (no stored fit) and with the spline-baseline
// BAYES model, each post-fitting statement is named in a note and the
// post-fitting bridge is given back before its module is loaded. The mode
// argument is not read.
void drop_postfit_statements_nofit(ProcedureState* state, int32_t mode);
void drop_postfit_statements_bayes_model(ProcedureState* state, int32_t mode);

// Finds each HAZARDRATIO variable and AT variable among the model's numeric
// and used CLASS variables, records their references, gives a numeric
// variable its default UNITS= of 1, and reports or refuses what cannot be
// honoured.
void check_hazard_ratio_statements(ProcedureState* state);
