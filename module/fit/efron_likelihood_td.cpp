// Efron's log partial likelihood over per-event risk sets
// (dataprep/per_event_risk_sets.h). Each event time sums its own risk set S
// and the same sums T over its events afresh, with a shift that restarts at
// the time, and is closed by close_efron_group (tied_group_terms.cpp) after
// its last record; a time whose events' FREQ total is below 1 adds only the
// events' own terms.
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "fit/cox_likelihood.h"
#include "fit/tied_group_terms.h"
#include "numeric/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;

}  // namespace

void add_efron_likelihood_td(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                             const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  RiskSums risk(state->risk_set_sums, k, order);
  RiskSums tied(state->auxiliary_risk_sums, k, order);
  const MaskedBlasCall watch;
  PerEventRiskSets walk(state);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      risk.clear();
      tied.clear();
      PredictorShift shift;
      TiedEvents events;
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const double freq = record_freq(layout, record);
        const double w = weighting == kWeightFreqTimesWeight ? freq * record_weight(layout, record) : freq;
        const double* z = rows.row_of(record);
        const double eta = rows.linear_predictor(record, z, point);
        if (double factor; shift.move(eta, &factor)) {
          risk.scale(factor);
          if (events.freq != 0.0) tied.scale(factor);
        }
        const double r = w * trap_exp(eta - shift.shift());
        risk.add(z, r);
        if (candidate && std::abs(record_status(layout, record)) == kEventCode) {
          tied.add(z, r);
          add_event_terms(targets, z, k, w, eta);
          events.weight += w;
          events.freq += freq;
        }
      }
      close_efron_group(risk, tied, events, shift.shift(), state->host_sweep_work, targets);
    }
  }
}
