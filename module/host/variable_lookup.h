// Looking a variable of a data set up by name, where "no such variable" is
// an answer and not a failure.
#pragma once

#include <cstdint>

struct DataSetHandle;

// True with the variable's number when the data set has a variable of that
// name, false when it has none; any other failure of the call ends the step
// (check_status): it is never taken for a missing variable.
bool find_data_set_variable(DataSetHandle* data, const char* name, int32_t length, int32_t* number);
