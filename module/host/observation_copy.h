// Copying the current observation of an input data set through a variable
// list into a record, once per observation in the passes over the data.
#pragma once

#include "data_set.h"
#include "host/host_entries.h"

// The list's own copy routine when it offers one and its data set has a
// current observation (the list's record is then set to `record`), else
// host_write_observation. The status is the copy's.
[[nodiscard]] inline HostStatus copy_current_observation(VariableList* list, void* record) {
  const bool direct = (list->flags & kListDirectCopy) != 0 && list->direct_copy != nullptr &&
                      list->data_set != nullptr && list->data_set->current_record != nullptr;
  if (!direct) return host_write_observation(list, record);
  list->record = record;
  return list->direct_copy(list);
}
