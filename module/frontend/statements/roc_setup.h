// The bridges that statement processing loads: the ROC analysis over the
// ROC statements' sub-model fits, and the alternative engine that takes
// the BY groups over.
#pragma once

#include "frontend/ground/procedure_state.h"

struct EngineFitAccess;
struct RocModelAccess;

// What each bridge reads of the step, made by the subsystems above the
// statements, which the step's driver names: the ROC bridge's access to
// the model, the fit and the observations, and the alternative engine's
// way into the procedure's ordinary road.
using RocModelAccessFn = RocModelAccess* (*)(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                             PreparedData* data, FitState* fit);
using EngineFitAccessFn = EngineFitAccess* (*)(ProcedureState* state);

// A ROC statement makes Wald Type 3 tests the default. When the PROC
// statement asks for the ROC analysis and no feature of the step rules it
// out, the ROC settings, the parameter subset and the ROC bridge (with the
// model access `make_model_access` makes) are made and the bridge is
// loaded; a bridge that is not present ends the step with 1012.
void set_up_roc_analysis(ProcedureState* state, StatementNode* first, const StatementNode* model,
                         bool has_roc_statement, RocModelAccessFn make_model_access);

// Refuses the features the alternative engine does not support (3000),
// then makes the engine bridge with the fit access `make_fit_access` makes
// and loads it; a bridge that is not present ends the step with 1012.
void set_up_engine_bridge(ProcedureState* state, StatementNode* first, EngineFitAccessFn make_fit_access);
