// The steps of the output set-up, in the files that build them. The set-up
// calls them in a fixed order (output_setup.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"
#include "frontend/statements/output_setup.h"

// The post-fitting bridge: dropped with its statements when no fit is
// stored, else loaded and told the step's settings.
void set_up_postfit_bridge(ProcedureState* state, const OutputSetupCalls& calls);
// The optimizer bridge, when restricted refits, a RANDOM statement or the
// spline-baseline BAYES model need it, with the evaluators of its users.
void set_up_optimizer_bridge(ProcedureState* state, const OutputSetupCalls& calls);

// The zphTest data object and the table definitions of the step.
void define_zph_test_object(StepSettings* settings, DesignRoom* design, OutputSetup* output);
void define_step_tables(ProcedureState* state, const OutputSetupCalls& calls);

// The output data sets, the ASSESS effects and the step's utility files.
void define_step_data_sets(ProcedureState* state);
void resolve_assess_effects(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, OutputSetup* output);
void open_step_utility_files(StepSettings* settings, PreparedData* data, FitState* fit, InferenceResults* inference,
                             OutputSetup* output);
