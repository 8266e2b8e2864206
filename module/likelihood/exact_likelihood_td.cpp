// The EXACT likelihood over per-event risk sets
// (dataprep/per_event_risk_sets.h): covariates that depend on the time,
// and counting-process input outside the paired layout. Each event time
// starts afresh: its events (the candidates whose status is an event) are
// kept one by one with their own shift (exact_tied_group.h), every other
// member of its risk set joins the sums S with a shift of their own, and
// after the time's last record it goes to the batch that forms its term
// over S (exact_group_batch.h). A time whose
// events all left its risk set adds nothing.
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/exact_group_batch.h"
#include "likelihood/exact_tied_group.h"
#include "likelihood/tied_group_terms.h"
#include "host/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;

}  // namespace

void add_exact_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point, RecordWeighting,
                             const LikelihoodTargets& targets) {
  const MaskedBlasCall watch;
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  RiskSums rest(fit->risk_set_sums, k, order);
  ExactTiedGroup group{TieLevels(fit->ties_work, data->max_tied_events, k), fit->exact_multiplicities, 0, 0.0};
  ExactGroupBatch batch(ledger, data, fit, k, targets);
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      rest.clear();
      PredictorShift rest_shift;
      PredictorShift event_shift;
      group.count = 0;
      group.time = walk.event_time();
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const double freq = record_freq(layout, record);
        const double* z = rows.row_of(record);
        const double eta = rows.linear_predictor(record, z, point);
        if (candidate && std::abs(record_status(layout, record)) == kEventCode) {
          add_exact_event(group, event_shift, z, eta, freq, order, nullptr);
        } else {
          if (double factor; rest_shift.move(eta, &factor)) rest.scale(factor);
          rest.add(z, freq * trap_exp(eta - rest_shift.shift()));
        }
      }
      if (!batch.add(group, rest, event_shift.shift() - rest_shift.shift())) return;
    }
  }
  if (batch.finish()) end_exact_evaluation(data, fit);
}
