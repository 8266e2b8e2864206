// The check of the model's variables against the input data set
// (model_variable_check.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// Without programming statements: every numeric model variable of the
// design must be a variable of the input data set.
void check_model_variables_in_data(StepSettings* settings, DesignRoom* design_room);
