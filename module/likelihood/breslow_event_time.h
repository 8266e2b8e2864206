// One event time of Breslow's likelihood over per-event risk sets: its risk
// set's records, handed out by `next_member` (a record, or null after the
// last, saying whether it may be one of the time's events), summed into S
// from fresh sums with a shift that restarts at the time; its events' own
// terms go to the targets as they are read, and the time's group closes
// when its events have weight. Both the walk through PerEventRiskSets and
// the walk of a stratum's times in chunks (event_time_chunks.h) read a time
// so.
#pragma once

#include <cstdlib>

#include "likelihood/cox_likelihood.h"
#include "likelihood/tied_group_terms.h"

template <class NextMember>
void sum_breslow_event_time(RiskSums& sums, double* mean, RecordRows& rows, const double* point,
                            RecordWeighting weighting, const LikelihoodTargets& targets, NextMember next_member) {
  constexpr int32_t kEventCode = 1;
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  sums.clear();
  PredictorShift shift;
  double event_weight = 0.0;
  bool candidate = false;
  while (const double* record = next_member(&candidate)) {
    const double w = record_term_weight(layout, record, weighting, record_freq(layout, record));
    const double* z = rows.row_of(record);
    const double eta = rows.linear_predictor(record, z, point);
    if (double factor; shift.move(eta, &factor)) sums.scale(factor);
    sums.add_batched(z, w, eta - shift.shift());
    if (candidate && std::abs(record_status(layout, record)) == kEventCode) {
      add_event_terms(targets, z, k, w, eta);
      event_weight += w;
    }
  }
  if (event_weight != 0.0) close_breslow_group(sums, event_weight, shift.shift(), mean, targets);
}
