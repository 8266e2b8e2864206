// The rows of OUTPUT OUT= (out_data_set_writer.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// The group's rows with their statistics.
void write_out_data_set(ProcedureState* state);
// The group's rows with every statistic missing (a group that was skipped
// under EVENTCODE=).
void write_out_data_set_missing(ProcedureState* state);
