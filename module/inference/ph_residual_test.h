// The test of proportional hazards on scaled Schoenfeld residuals (ZPH):
// shared between the test and the output of its residual rows.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct ZphRequest;

// The accepted events' residual rows, p + 2 doubles each: the event time,
// the scaled residual plus the estimate of every parameter, the
// transformed time.
struct ZphResidualRows {
  double* rows;
  int64_t count;
};

inline int32_t zph_row_doubles(int32_t p) { return p + 2; }

// Publishes the rows as the data object of scaled Schoenfeld residuals
// (sorted by transformed time), copies it to the OUT= data set when asked
// and requests one plot per estimated parameter unless NOPLOT.
void write_zph_residuals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         FitState* fit, OutputSetup* output, ZphRequest* zph, ZphResidualRows rows);

// The test of a BY group's fit (ph_residual_test.cpp).
void test_ph_residuals(ProcedureState* state);
