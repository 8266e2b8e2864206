// Efron's log partial likelihood over per-event risk sets
// (dataprep/per_event_risk_sets.h). Each event time sums its own risk set S
// and the same sums T over its events afresh, with a shift that restarts at
// the time, and is closed by close_efron_group (tied_group_terms.cpp) after
// its last record; a time whose events' FREQ total is below 1 adds only the
// events' own terms.
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/risk_sum_warnings.h"
#include "likelihood/tied_group_terms.h"
#include "numeric/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;

}  // namespace

void add_efron_likelihood_td(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                             const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  EfronSums sums(state, rows.length(), targets);
  const MaskedBlasCall watch;
  PerEventRiskSets walk(state);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      sums.restart(false);
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const double freq = record_freq(layout, record);
        const double w = record_term_weight(layout, record, weighting, freq);
        const double* z = rows.row_of(record);
        const double eta = rows.linear_predictor(record, z, point);
        const double x = sums.risk_argument(eta);
        sums.risk.add_batched(z, w, x);
        if (candidate && std::abs(record_status(layout, record)) == kEventCode) sums.add_event(z, x, w, freq, eta);
      }
      sums.close_group();
    }
  }
  warn_of_risk_sum_precision(state, sums.risk.floored, false);
}
