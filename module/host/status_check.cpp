#include "host/status_check.h"

#include <cassert>

#include "host/host_entries.h"

int32_t check_status(HostStatus status) {
  assert(status < 0 && "check_status is called only for a failed status");
  host_report_status(0, status);
  if (status_facility(status) == kSparedFacility && status_code(status) == kSparedCode)
    return kSparedFacilityBits;
  // The code of a failed host call is below the unwind threshold, so the
  // step is ended explicitly: a failed call must never be taken as success.
  host_end_step(kCodeHostCallFailed, kEndStepNow);
  return status;
}
