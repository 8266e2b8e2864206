/*
 * Turns the host's lookup by name into a yes or no.
 */
#include "host/variable_lookup.h"

#include "host/host_entries.h"
#include "host/status_check.h"

bool find_data_set_variable(DataSetHandle* data, const char* name, int32_t length, int32_t* number) {
  const HostStatus status = host_find_variable(data, name, length, number, 0);
  // Tested first, so that check_host_call sees only the other statuses.
  if (status == kStatusNoSuchVariable) return false;
  check_host_call(status);
  return status >= 0;
}
