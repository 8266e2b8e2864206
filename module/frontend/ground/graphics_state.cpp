/*
 * Asks the output manager for the graphics flag and keeps the answer in the step's settings.
 */
#include "frontend/ground/graphics_state.h"

#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

bool graphics_enabled(OutputSetup* output) {
  MethodArgument query[] = {flag_argument(kKeyGraphicsEnabled, 0)};
  const HostStatus status = invoke_method(output->output_manager, nullptr, kMethodManagerRequest439, 1, query);
  if (status < 0) check_status(status);
  return query[0].value.flag.flag != 0;
}

int32_t step_graphics_state(StepSettings* settings, OutputSetup* output) {
  // Zero means not asked yet, so a "no" is stored as -1 to keep it from being asked again.
  if (settings->graphics_state == 0) settings->graphics_state = graphics_enabled(output) ? 1 : -1;
  return settings->graphics_state;
}
