/*
 * Fetches through the set's own operations table, checking the status at once.
 */
#include "dataprep/held_risk_sets.h"

#include "host/status_check.h"
#include "record_store.h"

void fetch_held_record(RecordSet* set, int64_t index, void* destination) {
  check_host_call(set->operations->fetch(set, index, destination));
}
