/*
 * Copies variable definitions from an input data set to an output. If the input asks for it, the
 * chosen variables' entries carry a mark while the host copies, and the mark is cleared
 * afterwards.
 */
#include "frontend/statements/input_variable_copy.h"

#include <cstdlib>

#include "host/host_entries.h"
#include "variable_entry.h"

namespace {

// Sets or clears the copy mark of the variables being copied.
void mark_variables(DataSetHandle* input, const int32_t* numbers, int32_t count, bool on) {
  // Without a list the variables are 1 to count. A listed number may be negative, and its absolute
  // value is used; variables that cannot be fetched are skipped.
  for (int32_t k = 0; k < count; ++k) {
    VariableEntry* entry = nullptr;
    const int32_t number = numbers != nullptr ? std::abs(numbers[k]) : k + 1;
    if (host_get_variable(input, number, &entry) < 0 || entry == nullptr) continue;
    entry->flags = static_cast<uint16_t>(on ? entry->flags | kVariableMarkedForCopy
                                            : entry->flags & ~kVariableMarkedForCopy);
  }
}

}  // namespace

HostStatus copy_input_variables(OutputDataSet* output, DataSetHandle* input, const int32_t* numbers, int32_t count,
                                int32_t flags) {
  int64_t mark = 0;
  const HostStatus asked = host_get_data_set_attribute(input, kAttributeMarkBeforeCopy, &mark);
  if (asked < 0) return asked;
  if (mark == 0) return host_copy_variable_definitions(output, input, numbers, count, flags);
  int32_t marked = count;
  if (numbers == nullptr) {
    int64_t total = 0;
    const HostStatus status = host_get_data_set_attribute(input, kAttributeVariableCount, &total);
    if (status < 0) return status;
    marked = static_cast<int32_t>(total);
  }
  mark_variables(input, numbers, marked, true);
  // The status is held back so that the marks are also cleared after a failed copy.
  const HostStatus status = host_copy_variable_definitions(output, input, numbers, count, flags);
  mark_variables(input, numbers, marked, false);
  return status;
}
