/*
 * Steps through a data set by filling a zeroed ReadRequest for each call, and lets check_host_call
 * see the status before any result is used.
 */
#include "host/observation_reading.h"

#include "host/host_entries.h"
#include "host/status_check.h"

bool read_observation(DataSetHandle* data) {
  ReadRequest request{};
  request.handle = data;
  check_host_call(host_read_observation(&request));
  return data->observation_available != 0;
}

bool read_observation_into(DataSetHandle* data, VariableList* list, void* record) {
  if (!read_observation(data)) return false;
  check_host_call(host_write_observation(list, record));
  return true;
}

int64_t current_observation_number(DataSetHandle* data) {
  ReadRequest request{};
  request.handle = data;
  // The operation makes this call a query, whose result comes back in the request's answer.
  request.operation = kReadQueryAnswer;
  check_host_call(data->routines->read_next(&request));
  return request.answer;
}
