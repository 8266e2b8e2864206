// What the forward and backward steps share: the pivot sweeps of their
// tests, step 0, status changes by effect and the step records.
#pragma once

#include <cstdint>

#include "selection/selection_steps.h"

struct StepLedger;

struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;

// Messages and texts of the steps (catalogue 405, and catalogue 0 for the
// texts of the starting model).
enum SelectionMessage : int32_t {
  kMessageStepLabel = 216,            // (step)
  kMessageEffectEntered = 353,        // (step, name length, name)
  kMessageEffectsEntered = 354,       // (step)
  kMessageZeroDfRemoval = 355,        // (step, name length, name)
  kMessageLastEffectRemoved = 356,    // (step, name length, name)
  kMessageLastEffectRemovedStepwise = 357,
  kMessageEffectRemoved = 358,        // (step, name length, name)
  kMessageLastEffectsRemoved = 359,   // (step)
  kMessageJointRemovalPassesStop = 361,  // (name length, name, step, STOP=)
  kMessageEffectsRemoved = 363,       // (step)
  kMessageEntryStepLabel = 437,       // (step)
  kMessageJointEntryPassesLimit = 438,  // (name length, name, step, limit)
};
enum SelectionText : int32_t {
  kTextIncludedEffects = 350,
  kTextStartModelIsIncluded = 351,
  kTextStartModel = 352,
};

inline bool selection_printing(const StepSettings* settings) { return settings->noprint == 0; }

// The second block of `sweep_status`: the marks of the steps' sweeps.
inline char* selection_sweep_marks(PreparedData* data, FitState* fit) {
  return fit->sweep_status + data->param_count + 1;
}

// Sweeps pivot j of a bordered matrix of order p + 1 with the steps' marks
// and the tolerance reference * SINGULAR=.
void sweep_selection_pivot(StepSettings* settings, PreparedData* data, FitState* fit, double* matrix, int32_t j);
// The marks set to p + 1 characters '0'.
void clear_selection_marks(PreparedData* data, FitState* fit);

// Step 0 (`step_count` 0): opens the group "Step0", sets `step_count` to 1
// and, with INCLUDE= or START=, reports the starting model and answers
// true (the driver fits that model before the first test).
bool run_step_zero(ProcedureState* state);

// Sets an effect's status and that of its columns.
void set_effect_status(DesignRoom* design, FitState* fit, int32_t effect, char status);
// The number of parameters in the model (status below '2').
int32_t count_params_in_model(const PreparedData* data, const FitState* fit);

// Appends a step record for `effect` with the model as it stands after the
// step, numbered `step_count`, and raises `step_count`. Under STEPWISE it
// carries the model bitmap.
SelectionStep* append_selection_step(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FitState* fit,
                                     int32_t effect, bool entry, bool multiple, int32_t df);
