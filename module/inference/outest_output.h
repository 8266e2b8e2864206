// The OUTEST= data set's row: its text fields (_TYPE_, _STATUS_, _NAME_)
// in the step's OutestRow and the writing of one observation. Every
// analysis that writes OUTEST= rows fills them through these.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// _TYPE_ ("PARMS", "COV", ...), blank-padded.
void set_outest_type(OutputSetup* output, const char* type);
// _STATUS_: the text of the fit status 0 (converged) to 3, in its 11
// characters.
void set_outest_status(OutputSetup* output, int32_t fit_status);
// _NAME_: at most the host's longest variable name, blank-padded.
void set_outest_name(StepLedger* ledger, OutputSetup* output, const char* text, int32_t length);
// Writes one observation: the text fields and `values`, the data set's
// parameter values in its variables' order. A failed write is reported and
// the data set given up: no more rows are written and its writing is never
// ended, so that the host keeps an earlier data set of that name as it was
// rather than one with rows missing.
void write_outest_observation(StepLedger* ledger, OutputSetup* output_setup, double* values);
