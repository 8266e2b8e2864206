// The ID values of an observation as the observation record holds them
// (ID statement order, each variable's value padded to its word), which
// group records into subjects under COVS(AGGREGATE).
#pragma once

#include <cstdint>

struct ProcedureState;
struct StepSettings;

// The order of two blocks of ID values: 0 exactly when they name the same
// subject (numeric values equal, or both missing of any kind; character
// values equal byte for byte); a missing value sorts before every number.
int32_t compare_id_values(const StepSettings* settings, const char* a, const char* b);
