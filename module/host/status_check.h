// The check that follows a failed host call.
#pragma once

#include <cstdint>

#include "host_status.h"

// Reports the status through host_report_status, then ends the step with
// completion code 120; the one spared failure (facility 0x3f, code 0x35) is
// reported and answered with 0x1f800 instead. Callers call it only for a
// negative status.
int32_t check_status(HostStatus status);

// The check after every host call whose status is tested: a negative status
// goes to check_status.
inline void check_host_call(HostStatus status) {
  if (status < 0) check_status(status);
}
