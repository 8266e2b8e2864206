// The DISCRETE likelihood over the sorted risk-set records, in logarithms
// (discrete_recursion.h). Walking a stratum in descending time, the
// elementary sums after a tied group's closing record describe exactly its
// risk set, and they run on into the next (earlier) group. Each group is
// carried to the degree of its tied-group entry: the largest event count
// of itself and every later group of the stratum.
//
// Over per-event risk sets (dataprep/per_event_risk_sets.h) every event
// time builds its sums afresh from its own risk set, to the same degree,
// and a time whose events all left its risk set adds nothing.
#include <cmath>
#include <cstdlib>

#include "dataprep/per_event_risk_sets.h"
#include "dataprep/stratum_reader.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/tied_group_terms.h"
#include "likelihood/discrete_chunked_walk.h"
#include "likelihood/discrete_recursion.h"
#include "host/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;

// Every observation of the stratum fails at its only event time: the
// denominator is the product of all the scores and the term is exactly 0.
bool all_fail_at_one_time(const StratumNode* stratum) {
  return stratum->group_count == 1 && stratum->freq_sum == stratum->event_freq;
}

// A member of the risk set, its FREQ f counting as trunc(f) members: an
// event also adds its own terms, weighted by f, and counts trunc(f) events.
int64_t add_member(DiscreteRecursion& recursion, RecordRows& rows, const double* record, const double* point,
                   bool event, int32_t bound, const LikelihoodTargets& targets) {
  const double freq = record_freq(rows.layout(), record);
  const auto copies = static_cast<int64_t>(freq);
  const double* z = rows.row_of(record);
  const double eta = rows.linear_predictor(record, z, point);
  recursion.add(z, eta, copies, bound);
  if (!event) return 0;
  add_event_terms(targets, z, rows.length(), freq, eta);
  return copies;
}

}  // namespace

void add_discrete_likelihood(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData* data, FitState* fit,
                             BayesRun* bayes_run, RecordRows& rows, const double* point, RecordWeighting,
                             const LikelihoodTargets& targets) {
  const MaskedBlasCall watch;
  const RiskSetRecord& layout = rows.layout();
  DiscreteRecursion recursion(fit->ties_work, data->max_tied_events, rows.length(), evaluation_order(targets),
                              fit->auxiliary_risk_sums, fit->ties_weights);
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded || stratum->group_count <= 0 || all_fail_at_one_time(stratum)) continue;
    StratumReader reader;
    begin_stratum_records(&reader, data, bayes_run, stratum, layout);
    if (add_discrete_stratum_in_chunks(ledger, data, fit, bayes_run, reader, stratum, rows, point, targets)) continue;
    begin_tied_groups(data, bayes_run, stratum);
    recursion.clear();
    int32_t groups_left = stratum->group_count;
    int32_t bound = next_tied_group(data, bayes_run).largest_group_size;
    int64_t events = 0;
    // Records after the last group's closing record are censored before
    // every event time of the stratum: they are not read.
    while (groups_left > 0) {
      const double* record = next_stratum_record(&reader);
      if (record == nullptr) break;
      const double status = record[layout.status];
      events += add_member(recursion, rows, record, point, std::abs(static_cast<int32_t>(status)) == kEventCode, bound,
                           targets);
      if (status > 0.0) {
        recursion.close(events, targets);
        events = 0;
        if (--groups_left > 0) bound = next_tied_group(data, bayes_run).largest_group_size;
      }
    }
  }
}

void add_discrete_likelihood_td(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                FitState* fit, BayesRun* bayes_run, RecordRows& rows, const double* point,
                                RecordWeighting, const LikelihoodTargets& targets) {
  const MaskedBlasCall watch;
  const RiskSetRecord& layout = rows.layout();
  DiscreteRecursion recursion(fit->ties_work, data->max_tied_events, rows.length(), evaluation_order(targets),
                              fit->auxiliary_risk_sums, fit->ties_weights);
  PerEventRiskSets walk(ledger, settings, design, data, bayes_run);
  while (walk.next_stratum()) {
    while (walk.next_event_time()) {
      recursion.clear();
      int64_t events = 0;
      bool candidate = false;
      while (const double* record = walk.next_member(&candidate)) {
        const bool event = candidate && std::abs(record_status(layout, record)) == kEventCode;
        events += add_member(recursion, rows, record, point, event, walk.largest_group_size(), targets);
      }
      if (events > 0) recursion.close(events, targets);
    }
  }
}
