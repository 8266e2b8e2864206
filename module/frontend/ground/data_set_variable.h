// The host's entry of one variable of a data set the step reads.
#pragma once

#include <cstdint>

struct DataSetHandle;
struct ProcedureState;
struct StepSettings;
struct VariableEntry;

// The entry of variable `number` (from 1) of `data`: a failed call ends the
// step through the status check, one that answers no entry with 1012.
VariableEntry* data_set_variable(StepSettings* settings, DataSetHandle* data, int32_t number);
