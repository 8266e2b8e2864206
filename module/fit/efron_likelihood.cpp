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
  EfronSums sums(state, rows.length(), targets);
  const MaskedBlasCall watch;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    sums.restart(rows_stay_in_place(reader, rows));
    while (const double* record = next_stratum_record(&reader)) {
      const double status = record[layout.status];
      const int32_t code = std::abs(static_cast<int32_t>(status));
      const double freq = record_freq(layout, record);
      const double w = record_term_weight(layout, record, weighting, freq);
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      const double x = sums.risk_argument(eta);
      if (code == kEventCode)
        sums.add_event(z, x, w, freq, eta);
      else
        sums.risk.add_batched(z, code == kEntryCode ? -w : w, x);
      if (status > 0.0) sums.close_group(true);
    }
  }
}
