// Firth's penalty on the BRESLOW likelihood: log L + 1/2 log det I, whose
// score is U_k + 1/2 tr(I^-1 dI/dbeta_k); the information stays the
// unpenalised one.
#pragma once

#include "frontend/procedure_state.h"

// Adds the penalty to `log_likelihood` and the score row of the derivative
// block that a BRESLOW Newton evaluation just wrote at `beta`. While the
// null model is evaluated (firth_suspended) the unpenalised value is kept
// in `null_loglik_unpenalized` first. The log determinant and the trace run
// over the pivots that pass the SINGULAR= test (marked '1' in
// `sweep_status`); the derivatives dI/dbeta_k take one more pass over the
// records for each k, over per-event risk sets when `per_event` is set.
void add_firth_penalty(ProcedureState* state, const double* beta, bool per_event);
