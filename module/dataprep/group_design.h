// The design of the current BY group.
#pragma once

#include <cstdint>

struct ProcedureState;

// Without BY variables the MODEL design serves every group; with them a
// fresh copy of the untouched description is levelized on the group's
// observations and its columns named after the step's. Sets the design
// context's design and the group's active parameter names: 0, or nonzero
// when the group is to be skipped (its note written, code 108 raised).
int32_t clone_design_for_scoring(ProcedureState* state);
