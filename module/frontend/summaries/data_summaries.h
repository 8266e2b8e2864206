// The tables that describe the data of a BY group, printed after its
// preparation and before the fit (data_summaries.cpp,
// descriptive_statistics.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

// The model information, the number of observations, the CLASS levels, the
// constructed effects, the event summary and the risk sets.
void print_data_summaries(ProcedureState* state);
// SIMPLE: the descriptive statistics and the CLASS level frequencies.
void print_descriptive_statistics(ProcedureState* state);
