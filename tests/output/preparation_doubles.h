// Doubles of the data preparation's routines for tests that run real steps
// through the output set-up and the data summaries: the observation record
// with its binding buffers, INEST=, the censoring-weight tables, and the
// per-group preparation, which runs the test's script. Every other
// subsystem still to come is reached through its placeholder.
#pragma once

#include <cstdint>
#include <functional>

#include "frontend/procedure_state.h"

// What prepare_by_group does for each BY group: the script sees the state
// (the set-up's tables and buffers alive) and answers as the preparation
// would (0 go on, a positive value skip the group). Without a script the
// group is skipped.
std::function<int32_t(ProcedureState*)>& preparation_script();
