// What the module does to read an input data set: zero a request, ask the
// handle's first routine for the next observation, keep the status, count the
// observation and keep the record the routine delivered.
#pragma once

#include "data_set.h"

// True while an observation was delivered.
inline bool read_next_observation(DataSetHandle* handle) {
  ReadRequest request{};
  request.handle = handle;
  request.operation = kReadNext;
  request.flags = kReadCountThis;
  handle->status = handle->routines->read_next(&request);
  if (handle->status != 0 || (handle->flags & kHandleAtEndOrFailed) != 0) return false;
  if ((request.flags & kReadCountThis) != 0) ++handle->observation_count;
  handle->current_record = request.record;
  return handle->current_record != nullptr;
}
