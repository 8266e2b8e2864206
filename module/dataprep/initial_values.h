// The start vector of the group's fit, from MODEL INITIAL= or the INEST=
// data set.
#pragma once

#include <cstdint>

struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct PreparedData;
struct FitState;

// With INITIAL=, copies its values into a group array `initial_vector`
// (0, or 116 when it cannot be had). Otherwise reads the first INEST=
// observation of the current BY group into `initial_vector` through its
// binding: 0, or 1 after note 393 (no observation for the group) or 395
// (a missing value), with code 108.
int32_t read_initial_values(StepLedger* ledger, StepSettings* settings, PreparedData* prepared, FitState* fit);
