// Breslow's log partial likelihood over per-event risk sets
// (dataprep/per_event_risk_sets.h): covariates that depend on the time, and
// counting-process input outside the paired layout. Each event time t sums
// its own risk set afresh, with a shift that restarts at t, and adds
//   log L += sum_{D_t} w eta - d_t (shift + ln S0)
//   U     += sum_{D_t} w z   - d_t S1 / S0
//   I     += d_t (S2 / S0 - S1 S1' / S0^2)
// over its events D_t (the candidates whose status is an event) of total
// weight d_t; a time whose events all left its risk set adds nothing.
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/risk_sum_warnings.h"
#include "likelihood/tied_group_terms.h"
#include "host/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;

}  // namespace

void add_breslow_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                               FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                               RecordWeighting weighting, const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  RiskSums sums(fit->risk_set_sums, k, evaluation_order(targets));
  const MaskedBlasCall watch;
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      sums.clear();
      PredictorShift shift;
      double event_weight = 0.0;
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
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
      if (event_weight != 0.0) close_breslow_group(sums, event_weight, shift.shift(), fit->host_sweep_work, targets);
    }
  }
  warn_of_risk_sum_precision(ledger, fit, sums.floored, false);
}
