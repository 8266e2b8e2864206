// The evaluator selectors (evaluator_selectors.cpp): each puts the member of
// the step's TIES= method and data layout into its slot of the state
// (loglik_value, loglik_subset, loglik_random).
#pragma once

#include "frontend/ground/procedure_state.h"

void select_loglik_value(ProcedureState* state);
// The value-only member of the TIES method and data layout (FIRTH's when
// `with_firth` and the step asks for it); null for an unknown TIES.
LoglikValueFn loglik_value_member(const StepSettings* settings, const PreparedData* data, bool with_firth);
void select_loglik_subset(ProcedureState* state);
void select_loglik_random(ProcedureState* state);
