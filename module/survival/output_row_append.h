// Appending a row to one of the BASELINE statement's output data sets.
#pragma once

#include "frontend/ground/procedure_state.h"

// Writes the observation the output object's fields hold. A failed write is
// reported and the data set is given up (*output becomes null, so that no
// more rows go to it and its writing is never ended): the host then keeps
// an earlier data set of that name rather than one with rows missing.
void append_output_row(StepLedger* ledger, OutputDataSet** output, void** data_set);

// The BY and ID variables of an output data set take their values from the
// input's current observation: the group's first one is read again.
void restore_group_values(StepSettings* settings);
