// Breslow's log partial likelihood over the sorted risk-set records; see
// cox_likelihood.h for the terms.
#include <cstdlib>

#include "dataprep/stratum_reader.h"
#include "fit/cox_likelihood.h"
#include "fit/tied_group_terms.h"
#include "numeric/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr int32_t kEntryCode = 9;

}  // namespace

void add_breslow_likelihood(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                            const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  RiskSums sums(state->risk_set_sums, k, evaluation_order(targets));
  const MaskedBlasCall watch;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    sums.clear();
    sums.hold_rows_in_place(rows_stay_in_place(reader, rows));
    PredictorShift shift;
    double event_weight = 0.0;
    while (const double* record = next_stratum_record(&reader)) {
      const double status = record[layout.status];
      const int32_t code = std::abs(static_cast<int32_t>(status));
      const double w = record_term_weight(layout, record, weighting, record_freq(layout, record));
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      if (double factor; shift.move(eta, &factor)) sums.scale(factor);
      sums.add_batched(z, code == kEntryCode ? -w : w, eta - shift.shift());
      if (code == kEventCode) {
        add_event_terms(targets, z, k, w, eta);
        event_weight += w;
      }
      if (status > 0.0) {
        close_breslow_group(sums, event_weight, shift.shift(), state->host_sweep_work, targets);
        event_weight = 0.0;
      }
    }
  }
}
