// The score-residual data set of OUTSCORES= (score_residual_output.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// The rows of the group's final fit.
void write_score_residual_rows(StepLedger* ledger, StepSettings* settings, PreparedData* data, OutputSetup* output);
