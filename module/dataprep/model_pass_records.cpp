/*
 * Writes one accepted observation into the caller's record, at the slots the layout gives.
 */
#include <algorithm>

#include "dataprep/pass_context.h"
#include "dataprep/risk_set_records.h"
#include "dataprep/special_passes.h"

void fill_model_record(const RiskSetRecord& layout, const AcceptedObservation& obs, double* record) {
  record[layout.exit_time] = obs.time;
  // A negative slot marks a field this layout lacks; without the test the write would land before
  // the record.
  if (layout.entry_time >= 0) record[layout.entry_time] = obs.entry_time;
  record[layout.status] = obs.event ? 1.0 : 0.0;
  if (layout.freq >= 0) record[layout.freq] = obs.freq;
  if (layout.weight >= 0) record[layout.weight] = obs.weight;
  if (layout.offset >= 0) record[layout.offset] = obs.offset;
  std::copy_n(obs.row, layout.value_count, record + layout.values);
}
