// The preparation of one BY group (prepare_by_group.cpp): its design and
// work arrays, the start vector, its observations read into strata and the
// per-stratum passes that write the risk-set records.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// 0 when the group is ready, a positive code when it is to be skipped.
int32_t prepare_by_group(ProcedureState* state);
