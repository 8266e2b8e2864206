// Copying variable definitions of the input data set into an output data
// set.
#pragma once

#include <cstdint>

#include "host_status.h"

struct DataSetHandle;
struct OutputDataSet;

// Copies the definitions of the listed variables (absolute values of
// `numbers`), or of all variables when `numbers` is null. Where the input
// asks for it (attribute 128), the variables are marked while they are
// copied. Returns the host's status of the copy.
HostStatus copy_input_variables(OutputDataSet* output, DataSetHandle* input, const int32_t* numbers, int32_t count,
                                int32_t flags);
