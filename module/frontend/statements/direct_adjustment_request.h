// The settings of BASELINE ... DIRADJ that need the model: the GROUP=
// variable whose levels are imposed on every observation, and the
// survival-difference data set (OUTDIFF=) with the buffers its variables
// read.
#pragma once

#include "frontend/ground/procedure_state.h"

// Once per step, after the model is known and before the BASELINE data sets
// are defined. Drops OUTDIFF= without BASELINE OUT= and the survival plots,
// which are not drawn for direct-adjusted curves (warnings); ends the step
// with code 2000 when GROUP= names no CLASS variable of a model effect, or
// when OUTDIFF= has neither a GROUP= variable nor strata to compare.
void resolve_direct_adjustment(StepLedger* ledger, StepSettings* settings, DesignRoom* design, OutputSetup* output);
