// Running the step's programming statements for one stored observation.
// The passes keep an observation's program inputs in its record (the
// numeric values, then the character values packed into whole doubles); a
// run copies them to the program's variables, sets the program's model
// variables to the missing value, gives the time variable its value when
// the covariates depend on the time, runs the statements and takes the
// model variables' values back.
#pragma once

#include "host_status.h"

struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;

// Prepares the compiled statements for a pass: 0, or the host's status.
HostStatus prepare_observation_program(StepSettings* settings, DesignRoom* design, PreparedData* data);

// One run; `time` is null when the statements do not read the time. The
// design's numeric values come back in `values`. A run in which the
// statements failed is reported, its state discarded (the workspace stays
// usable) and the completion code raised to 4; `values` then hold what the
// program left, and the answer is false. A run that the host could not
// make at all ends the step with a message and the host's status.
bool run_observation_program(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, const double* stored, const double* time, double* values);

// Whether the last run ended in a DELETE statement: the observation is
// not used.
bool observation_deleted(StepSettings* settings);

// The design row of a stored observation at `time`: the statements run for
// it (as above), and the row is built from the model variables' values
// (left in `values`) and the stored CLASS level words into `row`. A value
// the statements leave missing leaves the columns it enters missing. The
// answer is the run's (run_observation_program).
bool compute_row_at_time(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                         const double* stored, double time, double* values, double* row);

// A trial run at `time` (host_try_program): when it is clean (it did not
// fail, made no missing value, and gives the same results over a window of
// times that holds `time`), the design row into `row` as
// compute_row_at_time builds it, and true; else false, with nothing
// reported or counted, so that the run may be made again as a run of its
// own. A failed host call ends the step.
bool try_row_at_time(StepSettings* settings, DesignRoom* design, PreparedData* data, const double* stored, double time,
                     double* values, double* row);
