/*
 * Ends the writing of an output data set through the handle's own routine and reports a failure to
 * the host.
 */
#include "host/output_data_set_end.h"

#include "data_set.h"
#include "host/host_entries.h"
#include "host/status_check.h"

namespace {

// The level host_report_handle_status reports a failed end of writing at.
constexpr int32_t kEndFailureLevel = 4;

}  // namespace

int32_t end_output_data_set(DataSetHandle* handle) {
  ReadRequest request{};
  request.handle = handle;
  handle->status = handle->routines->end_output(&request);
  if (handle->status == 0 && (handle->flags & kHandleAtEndOrFailed) == 0) return 0;
  check_host_call(host_report_handle_status(&request, handle->status, kEndFailureLevel));
  // A handle marked only by its flag has status 0, so -1 keeps the caller from reading success.
  return handle->status != 0 ? handle->status : -1;
}
