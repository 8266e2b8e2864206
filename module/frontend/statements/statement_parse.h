// The parse of a step's statements: the module's grammar handed to the host
// parser, with the statement callback and the effect-syntax routine.
#pragma once

#include "frontend/ground/procedure_state.h"
#include "parse_record.h"

// Builds the grammar descriptor, has the host parse the step into the step's
// ParseRecord and checks the result. A parse that failed, found syntax
// errors or no statements ends the step with 1012; a step without a MODEL
// statement ends with message 405/105 and 1012. On success the state holds
// the model variable list, and a warning names each first-only statement
// that was given more than once.
void parse_step_statements(StepSettings* settings, DesignRoom* design, EffectSyntaxActionFn effect_action);
