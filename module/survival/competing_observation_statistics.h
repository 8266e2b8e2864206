// The OUTPUT statement's statistics under EVENTCODE=
// (competing_observation_statistics.cpp).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

void compute_observation_statistics_cr(ProcedureState* state, int32_t fit_status);
