// An output group on the step's output manager: the selection steps, the
// baseline tables and plots by stratum and the ROC submodels put their
// tables in one.
#pragma once

#include "frontend/ground/procedure_state.h"

struct TextObject;

// Opens an output group on the output manager named `name`, labelled by
// the text.
HostObject* open_output_group(OutputSetup* output, const char* name, TextObject* label);
