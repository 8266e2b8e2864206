// The step's ProcedureState as the host sees it: published in the host's
// step context while the driver's frame holds it, and ended from that frame,
// so that the termination handler always runs on a live state.
#pragma once

#include "frontend/ground/procedure_state.h"

// Publishes `state` in the host's step context (the parser callbacks and the
// termination handler find it there) and withdraws it when the holder goes,
// however the frame ends: the handler never reads a state that is gone.
class PublishedStepState {
 public:
  explicit PublishedStepState(ProcedureState* state);
  ~PublishedStepState();
  PublishedStepState(const PublishedStepState&) = delete;
  PublishedStepState& operator=(const PublishedStepState&) = delete;
};

// Hands the step's completion code to the host and ends the step here: the
// host runs the termination handler while the caller's frame still holds the
// state, then unwinds to the caller of run_procedure_step. Does not return.
[[noreturn]] void end_step_with_state(StepLedger* ledger);
