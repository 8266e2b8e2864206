// Breslow's log partial likelihood over the sorted risk-set records; see
// cox_likelihood.h for the terms.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dataprep/stratum_reader.h"
#include "fit/cox_likelihood.h"
#include "fit/risk_set_sums.h"
#include "numeric/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr int32_t kEntryCode = 9;

int32_t evaluation_order(const LikelihoodTargets& targets) {
  return targets.information != nullptr ? 2 : targets.gradient != nullptr ? 1 : 0;
}

}  // namespace

void add_breslow_likelihood(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                            const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  const int32_t packed = static_cast<int32_t>(packed_triangle_count(k));
  RiskSums sums(state->risk_set_sums, k, order);
  double* mean = state->host_sweep_work;
  double* between = targets.between != nullptr ? targets.between : targets.information;
  const MaskedBlasCall watch;
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    sums.clear();
    PredictorShift shift;
    double event_weight = 0.0;
    while (const double* record = next_stratum_record(&reader)) {
      const double status = record[layout.status];
      const int32_t code = std::abs(static_cast<int32_t>(status));
      double w = record_freq(layout, record);
      if (weighting == kWeightFreqTimesWeight) w *= record_weight(layout, record);
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      if (double factor; shift.move(eta, &factor)) sums.scale(factor);
      const double r = w * trap_exp(eta - shift.shift());
      sums.add(z, code == kEntryCode ? -r : r);
      if (code == kEventCode) {
        *targets.value += w * eta;
        if (order >= 1) add_scaled_unwatched(targets.gradient, z, k, w);
        event_weight += w;
      }
      if (status > 0.0) {
        // Close the tied group.
        const double s0 = *sums.s0 = std::max(*sums.s0, kRiskSumFloor);
        *targets.value -= event_weight * (shift.shift() + std::log(s0));
        if (order >= 1) {
          scale_vector(mean, sums.s1, k, 1.0 / s0);
          add_scaled_unwatched(targets.gradient, mean, k, -event_weight);
        }
        if (order >= 2) {
          packed_rank1_update(mean, k, -event_weight, targets.information);
          add_scaled_unwatched(between, sums.s2, packed, event_weight / s0);
        }
        event_weight = 0.0;
      }
    }
  }
}
