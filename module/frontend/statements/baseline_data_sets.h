// The BASELINE statement's output data sets and its COVARIATES= binding
// (baseline_data_sets.cpp): 0 when defined (bound), 1 when the host could
// not create the data set.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

int32_t define_baseline_data_set(ProcedureState* state);
int32_t define_bayes_baseline_sample_data_set(ProcedureState* state);
int32_t bind_baseline_covariate_columns(ProcedureState* state);
