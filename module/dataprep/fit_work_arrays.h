// The group's parameter count and the work arrays of its fit, sized from
// the BY group's design.
#pragma once

#include <cstdint>

struct ProcedureState;
struct FitState;
struct InferenceResults;
struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;

// SELECTION=SCORE: the best-subset search's work (status characters, the
// name slots of the candidates, the scaled score matrix).
struct SubsetWork {
  char* status;        // 2p + 2 characters
  char** names;        // p + 2 name slots of max(parameter_name_width, 8) characters
  double* matrix;      // packed of order p + 2, then p + 2 doubles
};

// Stores p in `param_count`, `design_value_count` and `vector_bytes`, notes
// the CLASS variables with a single level, and refuses SELECTION=SCORE with
// an effect of more than one column (note 433, code 108): 0 or 1.
int32_t set_parameter_count(StepLedger* ledger, StepSettings* settings, DesignRoom* design_room, PreparedData* data);

// Allocates the fit's work arrays and sets the effects' and parameters'
// status by SELECTION=: 0, or 116 when an array could not be had. A
// bordered block above the largest allocation ends the step with 1016.
int32_t allocate_fit_work_arrays(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, InferenceResults* inference);
