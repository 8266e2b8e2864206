// Reading a data set's observations one at a time, the loop of every pass
// that reads back a data set the step opened. A failed read ends the step
// through the status check.
#pragma once

#include <cstdint>

#include "data_set.h"

// Reads the next observation of `data`; false when none is left.
bool read_observation(DataSetHandle* data);

// Reads the next observation of `data` and copies it through `list` into
// `record` (nullptr: the fields the list was defined with); false when
// none is left.
bool read_observation_into(DataSetHandle* data, VariableList* list, void* record);

// The number (from 1) of the observation of `data` read last.
int64_t current_observation_number(DataSetHandle* data);
