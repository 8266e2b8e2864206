// The DISCRETE likelihood over the sorted risk-set records, in logarithms
// (discrete_recursion.h). Walking a stratum in descending time, the
// elementary sums after a tied group's closing record describe exactly its
// risk set, and they run on into the next (earlier) group. Each group is
// carried to the degree of its tied-group entry: the largest event count
// of itself and every later group of the stratum.
#include <cmath>
#include <cstdlib>

#include "dataprep/stratum_reader.h"
#include "fit/cox_likelihood.h"
#include "fit/tied_group_terms.h"
#include "fit/discrete_recursion.h"

namespace {

constexpr int32_t kEventCode = 1;

// Every observation of the stratum fails at its only event time: the
// denominator is the product of all the scores and the term is exactly 0.
bool all_fail_at_one_time(const StratumNode* stratum) {
  return stratum->group_count == 1 && stratum->freq_sum == stratum->event_freq;
}

}  // namespace

void add_discrete_likelihood(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting,
                             const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  DiscreteRecursion recursion(state->ties_work, state->max_tied_events, k, order, state->auxiliary_risk_sums,
                              state->ties_weights);
  for (StratumNode* stratum = state->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded || stratum->group_count <= 0 || all_fail_at_one_time(stratum)) continue;
    StratumReader reader;
    begin_stratum_records(&reader, state, stratum, layout);
    begin_tied_groups(state, stratum);
    recursion.clear();
    int32_t groups_left = stratum->group_count;
    int32_t bound = next_tied_group(state).largest_group_size;
    int64_t events = 0;
    // Records after the last group's closing record are censored before
    // every event time of the stratum: they are not read.
    while (groups_left > 0) {
      const double* record = next_stratum_record(&reader);
      if (record == nullptr) break;
      const double status = record[layout.status];
      const double freq = record_freq(layout, record);
      const auto copies = static_cast<int64_t>(freq);
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      if (std::abs(static_cast<int32_t>(status)) == kEventCode) {
        *targets.value += freq * eta;
        if (order >= 1) fp_safe_axpy(targets.gradient, z, k, freq);
        events += copies;
      }
      recursion.add(z, eta, copies, bound);
      if (status > 0.0) {
        recursion.close(events, targets);
        events = 0;
        if (--groups_left > 0) bound = next_tied_group(state).largest_group_size;
      }
    }
  }
}
