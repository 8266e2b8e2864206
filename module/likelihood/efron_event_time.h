// One event time of Efron's likelihood over per-event risk sets: its risk
// set's records, handed out by `next_member` (a record, or null after the
// last, saying whether it may be one of the time's events), summed into S
// and its events into T. The caller restarts the sums before and closes
// the group after. Both the walk through PerEventRiskSets and the walk of
// a held stratum's blocks in chunks (event_time_chunks.h) read a
// time so.
#pragma once

#include <cstdlib>

#include "likelihood/cox_likelihood.h"
#include "likelihood/tied_group_terms.h"

template <class NextMember>
void sum_efron_event_time(EfronSums& sums, RecordRows& rows, const double* point, RecordWeighting weighting,
                          NextMember next_member) {
  constexpr int32_t kEventCode = 1;
  const RiskSetRecord& layout = rows.layout();
  bool candidate = false;
  while (const double* record = next_member(&candidate)) {
    const double freq = record_freq(layout, record);
    const double w = record_term_weight(layout, record, weighting, freq);
    const double* z = rows.row_of(record);
    const double eta = rows.linear_predictor(record, z, point);
    const double x = sums.risk_argument(eta);
    sums.risk.add_batched(z, w, x);
    if (candidate && std::abs(record_status(layout, record)) == kEventCode) sums.add_event(z, x, w, freq, eta);
  }
}
