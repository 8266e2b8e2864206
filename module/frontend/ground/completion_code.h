// The step's running completion code: raised, never lowered.
#pragma once

#include <algorithm>

#include "frontend/ground/procedure_state.h"

inline void raise_completion_code(StepLedger* ledger, int32_t code) {
  ledger->completion_code = std::max(ledger->completion_code, code);
}
