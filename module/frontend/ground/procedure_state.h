// The one record of a step. The step driver zeroes it on its own stack at
// step start and passes its address to every routine of the step (first
// argument by convention); the host's step context holds the same address so
// that the parser callbacks and the termination handler find it. Nothing of
// a step lives in module globals.
//
// Rules of the record:
// - It starts all-zero: every flag off, every count 0, every pointer null
//   and every handle 0 until a filler sets it.
// - Pointers point into the step pools (`ledger.step_pool`, `ledger.work_pool`: live until
//   the step ends), the BY-group pool (`ledger.group_pool`: live until the group
//   ends), host-owned objects, or the record itself.
// - At each group end the driver destroys `ledger.group_pool` and clears the three
//   pointers into it that the next group does not set again: the design
//   context's design (`design.model`), `fit.selection_steps` and
//   `fit.robust_covariance`.
// - The record owns nothing that outlives the step; the module never frees
//   anything in it field by field.
//
// The record is the step's ledger (its bookkeeping) and its rooms: each room is a record
// of its own header, filled by the subsystem that header names and read by
// the floors above it. A subsystem adds the fields it fills to its own room,
// under its own names.
#pragma once

#include "frontend/ground/bayes_run.h"
#include "frontend/ground/design_room.h"
#include "frontend/ground/fit_state.h"
#include "frontend/ground/inference_results.h"
#include "frontend/ground/output_setup.h"
#include "frontend/ground/prepared_data.h"
#include "frontend/ground/procedure_state_types.h"
#include "frontend/ground/step_ledger.h"
#include "frontend/ground/step_settings.h"

struct ProcedureState {
  StepLedger ledger;           // the step's bookkeeping

  // ---- The rooms, each filled by the subsystem its record names
  StepSettings settings;
  DesignRoom design;
  PreparedData data;
  FitState fit;
  InferenceResults inference;
  BayesRun bayes_run;
  OutputSetup output;
};
