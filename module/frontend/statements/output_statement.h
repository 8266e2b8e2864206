// The OUTPUT statement (output_statement.cpp): the statistics it asks for,
// each with the names of the OUT= variables that hold it.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct StatisticRequest;

// The statistics of the OUTPUT or the BASELINE statement (statement_code)
// into `*statistics`; returns their number.
int32_t process_output_baseline(ProcedureState* state, StatementNode* node, int32_t statement_code,
                                StatisticRequest** statistics);
