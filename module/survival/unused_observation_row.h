// The design row of an observation the fit did not use, for the OUTPUT
// statistics that need only its covariates (XBETA, STDXBETA).
#pragma once

#include "dataprep/pass_context.h"
#include "frontend/ground/procedure_state.h"

// The design row (p values into `row`) and the OFFSET value of the
// observation record, when its values allow one: false when a model
// variable or the OFFSET value is missing or when the row is invalid.
// `judged` is what accept_observation found when it rejected the record:
// the numeric model values, when it got that far. Otherwise the values are
// read from the record or, with programming statements, computed by a run
// of the statements for the record into `program_values`, so that a row the
// fit left out for its time or status still gets the covariates it has,
// as it does without statements.
bool unused_observation_row(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                            const AcceptedObservation& judged, const double* record, double* program_values,
                            double* row, double* offset);
