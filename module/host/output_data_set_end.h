// Ending an output data set after its last observation: the host keeps
// what was written only once the writing is ended.
#pragma once

#include <cstdint>

struct DataSetHandle;

// Calls the handle's end routine; a failure (a nonzero status, or the
// handle marked failed) is reported at level 4 and returned.
int32_t end_output_data_set(DataSetHandle* handle);
