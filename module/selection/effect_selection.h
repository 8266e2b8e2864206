// FORWARD, BACKWARD and STEPWISE selection of one BY group: the steps of
// selection_steps.h, a Newton-Raphson fit after each entry or removal, the
// stop note, the summary of the steps and the report of the selected
// model.
#pragma once

#include <cstdint>

#include "fit/newton_raphson.h"
#include "frontend/ground/procedure_state.h"

// The selection, run after the null model was evaluated (the derivative
// block holds it), each of its fits ending with `follow_up`. Returns the
// result of the last fit (0 converged, 1 iteration limit, 2 no acceptable
// step), or -1 when no fit was made.
int32_t run_effect_selection(ProcedureState* state, LoglikNewtonFn evaluator, const FitFollowUp& follow_up);

// The stop note of a selection and the summary table of its steps
// (selection_summary.cpp). `residual_failed`: the residual chi-square of
// STOPRES could not be computed.
void write_stop_reason(StepSettings* settings, FitState* fit, OutputSetup* output, int32_t reason,
                       bool residual_failed);
void print_selection_summary(StepSettings* settings, DesignRoom* design, FitState* fit, OutputSetup* output);
