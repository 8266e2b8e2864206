// Variable descriptors for the model variable names the parser delivered,
// handed to the design library through a wrapped callback.
#pragma once

#include <cstdint>

struct DataSetHandle;
struct VariableEntry;

// Makes the descriptor of names[*index] (`names` is a char** of
// NUL-terminated names; the descriptor is a numeric variable of width 8,
// identified by -(index + 1) and -(index + 2)) from the host's global pool,
// stores it through `out` and advances the index. The design library's
// VariableProviderFn.
void make_variable_descriptor(void* names, DataSetHandle* unused, VariableEntry** out, int32_t* index);
