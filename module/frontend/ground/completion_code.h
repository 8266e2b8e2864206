// The step's running completion code: raised, never lowered.
#pragma once

#include <algorithm>

#include "frontend/ground/procedure_state.h"

inline void raise_completion_code(ProcedureState* state, int32_t code) {
  state->ledger.completion_code = std::max(state->ledger.completion_code, code);
}
