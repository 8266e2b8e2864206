// Efron's log partial likelihood over the sorted risk-set records. Beside
// the risk-set sums S it keeps the same sums T over the events of the open
// tied group, which close_efron_group (tied_group_terms.cpp) turns into the
// group's terms when its closing record is read. An event's terms go into T
// alone and T joins S when the group closes: one rank-one update per
// record, events included.
#include <cstdlib>

#include "dataprep/stratum_reader.h"
#include "fit/cox_likelihood.h"
#include "fit/tied_group_terms.h"
#include "numeric/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr int32_t kEntryCode = 9;

}  // namespace

void add_efron_likelihood(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                          const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  RiskSums risk(state->risk_set_sums, k, order);
  RiskSums tied(state->auxiliary_risk_sums, k, order);
  const MaskedBlasCall watch;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    risk.clear();
    tied.clear();
    PredictorShift shift;
    TiedEvents events;
    bool tied_open = false;  // an event of the open group was read
    while (const double* record = next_stratum_record(&reader)) {
      const double status = record[layout.status];
      const int32_t code = std::abs(static_cast<int32_t>(status));
      const double freq = record_freq(layout, record);
      const double w = weighting == kWeightFreqTimesWeight ? freq * record_weight(layout, record) : freq;
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      if (double factor; shift.move(eta, &factor)) {
        risk.scale(factor);
        if (tied_open) tied.scale(factor);
      }
      const double r = w * trap_exp(eta - shift.shift());
      if (code == kEventCode) {
        tied.add(z, r);
        tied_open = true;
        add_event_terms(targets, z, k, w, eta);
        events.weight += w;
        events.freq += freq;
      } else {
        risk.add(z, code == kEntryCode ? -r : r);
      }
      if (status > 0.0) {
        if (tied_open) risk.add_scaled(tied, 1.0);
        close_efron_group(risk, tied, events, shift.shift(), state->host_sweep_work, targets);
        tied.clear();
        tied_open = false;
        events = TiedEvents{};
      }
    }
  }
}
