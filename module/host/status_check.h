// The check that follows a failed host call.
#pragma once

#include <cstdint>

#include "host_status.h"

// Reports the status through host_report_status, then ends the step with
// completion code 120; the one spared failure (facility 0x3f, code 0x35) is
// reported and answered with 0x1f800 instead. Callers call it only for a
// negative status.
int32_t check_status(HostStatus status);

// The usual form of the check: a failed status (negative) goes to
// check_status, which ends the step; any other status comes back unchanged
// for the caller to read.
inline HostStatus check_call(HostStatus status) {
  if (status < 0) check_status(status);
  return status;
}
