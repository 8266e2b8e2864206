// The step's records as the parser callbacks and the termination handler
// reach them: through the host's procedure context to the step context,
// which holds the ProcedureState and the ParseRecord.
#pragma once

#include "host/module_globals.h"
#include "host_vector.h"

inline StepContext* current_step_context() {
  return module_globals().host_vector->procedure_context->link->step_context;
}
inline void* current_program_context() {
  return module_globals().host_vector->procedure_context->program_context;
}
