// Breslow's log partial likelihood over per-event risk sets
// (dataprep/per_event_risk_sets.h): covariates that depend on the time, and
// counting-process input outside the paired layout. Each event time t sums
// its own risk set afresh, with a shift that restarts at t, and adds
//   log L += sum_{D_t} w eta - d_t (shift + ln S0)
//   U     += sum_{D_t} w z   - d_t S1 / S0
//   I     += d_t (S2 / S0 - S1 S1' / S0^2)
// over its events D_t (the candidates whose status is an event) of total
// weight d_t; a time whose events all left its risk set adds nothing
// (breslow_event_time.h). A large stratum held in memory is walked in
// chunks of event times on the fit's workers (event_time_chunks.h).
#include "dataprep/per_event_risk_sets.h"
#include "likelihood/breslow_event_time.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/event_time_chunks.h"
#include "likelihood/risk_sum_warnings.h"
#include "likelihood/tied_group_terms.h"
#include "host/fp_exception_report.h"

void add_breslow_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                               FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                               RecordWeighting weighting, const LikelihoodTargets& targets) {
  RiskSums sums(fit->risk_set_sums, rows.length(), evaluation_order(targets));
  const MaskedBlasCall watch;
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  walk.keep_rows_ahead();
  bool floored = false;
  bool every_member_walked = true;
  while (walk.next_stratum()) {
    if (walk_event_times_in_chunks(EventTimeTies::kBreslow, ledger, fit, walk, rows, point, weighting, targets,
                                   &floored)) {
      every_member_walked = false;
      continue;
    }
    while (walk.next_event_time())
      sum_breslow_event_time(sums, fit->host_sweep_work, rows, point, weighting, targets,
                             [&walk](bool* candidate) { return walk.next_member(candidate); });
  }
  if (every_member_walked) walk.note_whole_walk();
  warn_of_risk_sum_precision(ledger, fit, sums.floored || floored, false);
}
