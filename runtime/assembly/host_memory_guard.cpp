/*
 * Turns a lack of host memory into the end of the running step; outside a step the exception
 * carries on to the caller.
 */
#include "host/host_memory_guard.h"

#include "host/host.h"
#include "host/last_error.h"
#include "host/log.h"
#include "output/message_services.h"
#include "output/output_system.h"
#include "host/step_control.h"

namespace rt {

void end_step_without_host_memory(const char* what) {
  // A bare throw needs an exception being handled, so call this from a catch handler; elsewhere it
  // terminates the program.
  if (!current_host().step().in_step()) throw;
  const int line = processed_statement_line();
  if (line > 0)
    log_line(LogClass::kError, "Line %d: There is not enough memory to go on with the step (the host ran out in %s).",
             line, what);
  else
    log_line(LogClass::kError, "There is not enough memory to go on with the step (the host ran out in %s).", what);
  end_step_for_lack_of_host_memory();
}

void end_step_for_lack_of_host_memory() {
  Host& host = current_host();
  StepControl& step = host.step();
  if (!step.in_step()) throw;
  set_last_error(kErrorOutOfMemory);
  if (step.on_step_thread()) host.output().abandon_open_instances();
  // This call must not return: reaching the builtin below is undefined behaviour.
  step.end_step(kCodeGroupMemory, kEndStepNow);
  __builtin_unreachable();
}

}  // namespace rt
