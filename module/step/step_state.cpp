#include "step/step_state.h"

#include "host/host_entries.h"
#include "host/step_records.h"
#include "host_status.h"

PublishedStepState::PublishedStepState(ProcedureState* state) { current_step_context()->procedure_state = state; }

PublishedStepState::~PublishedStepState() { current_step_context()->procedure_state = nullptr; }

void end_step_with_state(StepLedger* ledger) {
  // With the end-now word the host ends the step whatever the code; a code
  // below 1000 alone would only be recorded, and the handler would run after
  // this frame had gone.
  host_end_step(ledger->completion_code, kEndStepNow);
  __builtin_unreachable();
}
