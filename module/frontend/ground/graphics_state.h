// Whether graphics are on: the output manager knows, and the step asks it
// once.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The output manager's answer to whether graphics are on.
bool graphics_enabled(OutputSetup* output);

// Whether graphics are on, asking the output manager once per step: 1 on,
// -1 off.
int32_t step_graphics_state(StepSettings* settings, OutputSetup* output);
