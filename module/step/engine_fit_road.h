// The alternative engine's way into the procedure (engine_fit_access.h):
// the response it recodes and the procedure's ordinary road, on which it
// fits each BY group's cause-specific hazard.
#pragma once

#include "engine_fit_access.h"
#include "frontend/ground/procedure_state.h"

EngineFitAccess* make_engine_fit_access(ProcedureState* state);
