// FORWARD, BACKWARD and STEPWISE selection of one BY group: the steps of
// selection_steps.h, a Newton-Raphson fit after each entry or removal, the
// stop note, the summary of the steps and the report of the selected
// model.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The selection itself, run_effect_selection, is declared with the other
// routines the fit calls (fit/fit_routines.h).

// The stop note of a selection and the summary table of its steps
// (selection_summary.cpp). `residual_failed`: the residual chi-square of
// STOPRES could not be computed.
void write_stop_reason(ProcedureState* state, int32_t reason, bool residual_failed);
void print_selection_summary(ProcedureState* state);
