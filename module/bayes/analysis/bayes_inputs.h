// The BAYES statement's input data sets and data objects (bayes_inputs.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// 0 bound, 1 after a failure it has reported.
int32_t bind_bayes_inputs(ProcedureState* state);
// The samplers' value-only evaluator, in the BAYES record.
void select_loglik_value_bayes(ProcedureState* state);
