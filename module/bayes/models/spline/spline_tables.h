// The spline-baseline analysis's names and its tables before sampling
// (spline_tables.cpp).
#pragma once

#include "frontend/ground/procedure_state.h"

struct SplineNames {
  const ColumnNameRef* full;   // the spline parameters, then every design column of the group
};

// The BAYES record's `parm_names` (the model's parameters: the spline
// parameters, then the kept coefficients), the full list of the Mle table,
// and each kept coefficient's step column. False when the group's arrays
// could not be had.
bool name_spline_parameters(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                            SplineNames* names);
void print_knots_table(StepSettings* settings, PreparedData* data, OutputSetup* output);
// False when the group's arrays could not be had.
bool print_spline_mle_table(StepLedger* ledger, StepSettings* settings, PreparedData* data, OutputSetup* output,
                            const SplineNames& names);
