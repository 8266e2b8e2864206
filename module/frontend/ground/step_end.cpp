/*
 * Gives up a step early through two host calls.
 */
#include "frontend/ground/step_end.h"

#include "host/host_entries.h"
#include "host/status_check.h"

void end_step_after_discard(StepSettings* settings, int32_t code) {
  check_host_call(host_discard_program(&settings->program_workspace));
  host_end_step(code, 0);
  // host_end_step must not return, since reaching this line is undefined behaviour.
  __builtin_unreachable();
}
