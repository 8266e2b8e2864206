// The output set-up (output_setup.cpp): once per step, after the statements
// are processed and before the first BY group, it turns the validated
// statements into what the BY-group loop needs.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct PostfitModelAccess;

// What the set-up calls in the subsystems above the statements, which the
// step's driver names: the builder of the censoring-weight tables
// (EVENTCODE=), the post-fitting bridge's reading of the model, the
// evaluator selectors and the Newton evaluator of the step's TIES= method,
// and the binding of the BAYES statement's input data sets (0 bound, 1
// after a failure it has reported).
struct OutputSetupCalls {
  void (*install_event_time_hook)(ProcedureState* state);
  PostfitModelAccess* (*make_postfit_model_access)(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                                   PreparedData* data, FitState* fit, InferenceResults* inference);
  void (*select_loglik_value)(ProcedureState* state);
  void (*select_loglik_subset)(ProcedureState* state);
  void (*select_loglik_random)(ProcedureState* state);
  LoglikNewtonFn (*newton_evaluator_for)(const StepSettings* settings, const PreparedData* data);
  int32_t (*bind_bayes_inputs)(ProcedureState* state);
};

// The checks that need several statements at once, the bridges and the
// evaluator slots, the records of the censoring weights and of the blocked
// file, the observation record and its input bindings, every table
// definition and output data set, and the step's utility files, in that
// order.
void setup_output(ProcedureState* state, const OutputSetupCalls& calls);
