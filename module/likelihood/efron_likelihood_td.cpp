// Efron's log partial likelihood over per-event risk sets
// (dataprep/per_event_risk_sets.h). Each event time sums its own risk set S
// and the same sums T over its events afresh, with a shift that restarts at
// the time, and is closed by close_efron_group (tied_group_terms.cpp) after
// its last record; a time whose events' FREQ total is below 1 adds only the
// events' own terms. A large stratum held in memory is walked in chunks of
// event times on the fit's workers (event_time_chunks.h); with rows
// that the statements compute, once every row is kept (timed_design_rows.h):
// by trials of the statements ahead of the group's first walk
// (PerEventRiskSets::keep_rows_ahead), else by that walk time after time.
#include "dataprep/per_event_risk_sets.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/efron_event_time.h"
#include "likelihood/event_time_chunks.h"
#include "likelihood/risk_sum_warnings.h"
#include "likelihood/tied_group_terms.h"
#include "host/fp_exception_report.h"

void add_efron_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                             RecordWeighting weighting, const LikelihoodTargets& targets) {
  EfronSums sums(state_walk_areas(fit), rows.length(), targets);
  const MaskedBlasCall watch;
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  walk.keep_rows_ahead();
  bool floored = false;
  bool every_member_walked = true;
  while (walk.next_stratum()) {
    if (walk_event_times_in_chunks(EventTimeTies::kEfron, ledger, fit, walk, rows, point, weighting, targets,
                                   &floored)) {
      every_member_walked = false;
      continue;
    }
    while (walk.next_event_time()) {
      sums.restart(false);
      sum_efron_event_time(sums, rows, point, weighting,
                           [&walk](bool* candidate) { return walk.next_member(candidate); });
      sums.close_group();
    }
  }
  if (every_member_walked) walk.note_whole_walk();
  warn_of_risk_sum_precision(ledger, fit, sums.risk.floored || floored, false);
}
