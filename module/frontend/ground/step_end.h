// The end of a step whose statements cannot run: the host's workspace of the
// programming statements goes first, then the step ends with the code.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Discards the programming-statement workspace and ends the step.
[[noreturn]] void end_step_after_discard(StepSettings* settings, int32_t code);
