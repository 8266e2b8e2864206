// The EXACT likelihood over the sorted risk-set records. Walking a stratum
// in descending time, the records that are not events of the open tied
// group join the risk sums S at once (relative to their shift h); the
// group's events are kept one by one (exact_tied_group.h) with their own
// sums G relative to the events' shift g, which starts at h for every
// group. At the group's closing record it goes to the batch that forms its
// term over S (exact_group_batch.h), and then its events join S for every
// later (earlier) group:
//   S empty:            S = G and h = g;
//   g - h negligible:   S += G;
//   h > g:              S += exp(g - h) G;
//   otherwise:          S = exp(h - g) S + G and h = g.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dataprep/stratum_reader.h"
#include "likelihood/cox_likelihood.h"
#include "likelihood/tied_group_terms.h"
#include "likelihood/exact_group_batch.h"
#include "likelihood/exact_tied_group.h"
#include "likelihood/risk_set_sums.h"
#include "host/fp_exception_report.h"

namespace {

constexpr int32_t kEventCode = 1;
constexpr double kEqualShifts = 1.110223024625157e-13;

void merge_group(RiskSums& rest, PredictorShift& rest_shift, const RiskSums& events,
                 const PredictorShift& event_shift) {
  if (!rest_shift.is_set()) {
    rest.clear();
    rest.add_scaled(events, 1.0);
    rest_shift = event_shift;
    return;
  }
  const double difference = event_shift.shift() - rest_shift.shift();
  if (std::fabs(difference) <= kEqualShifts) {
    rest.add_scaled(events, 1.0);
  } else if (difference < 0.0) {
    rest.add_scaled(events, trap_exp(difference));
  } else {
    rest.scale(trap_exp(-difference));
    rest.add_scaled(events, 1.0);
    rest_shift = event_shift;
  }
}

}  // namespace

void add_exact_likelihood(StepLedger* ledger, StepSettings*, DesignRoom*, PreparedData* data, FitState* fit,
                          BayesRun* bayes_run, RecordRows& rows, const double* point, RecordWeighting,
                          const LikelihoodTargets& targets) {
  const RiskSetRecord& layout = rows.layout();
  const int32_t k = rows.length();
  const int32_t order = evaluation_order(targets);
  RiskSums rest(fit->risk_set_sums, k, order);
  RiskSums tied(fit->auxiliary_risk_sums, k, order);
  const MaskedBlasCall watch;
  ExactTiedGroup group{TieLevels(fit->ties_work, data->max_tied_events, k), fit->exact_multiplicities, 0, 0.0};
  ExactGroupBatch batch(ledger, data, fit, k, targets);
  for (StratumNode* stratum = data->strata_list; stratum != nullptr; stratum = stratum->next()) {
    if (stratum->excluded || stratum->group_count <= 0) continue;
    StratumReader reader;
    begin_stratum_records(&reader, data, bayes_run, stratum, layout);
    begin_tied_groups(data, bayes_run, stratum);
    rest.clear();
    PredictorShift rest_shift;
    PredictorShift event_shift;
    int32_t groups_left = stratum->group_count;
    group.count = 0;
    group.time = next_tied_group(data, bayes_run).time;
    tied.clear();
    // Records after the last group's closing record are censored before
    // every event time of the stratum: they are not read.
    while (groups_left > 0) {
      const double* record = next_stratum_record(&reader);
      if (record == nullptr) break;
      const double status = record[layout.status];
      const double freq = record_freq(layout, record);
      const double* z = rows.row_of(record);
      const double eta = rows.linear_predictor(record, z, point);
      if (std::abs(static_cast<int32_t>(status)) == kEventCode) {
        if (group.count == 0) event_shift = rest_shift;
        add_exact_event(group, event_shift, z, eta, freq, order, &tied);
      } else {
        if (double factor; rest_shift.move(eta, &factor)) rest.scale(factor);
        rest.add(z, freq * trap_exp(eta - rest_shift.shift()));
      }
      if (status <= 0.0) continue;
      if (group.count > 0) {
        if (!batch.add(group, rest, event_shift.shift() - rest_shift.shift())) return;
        merge_group(rest, rest_shift, tied, event_shift);
      }
      group.count = 0;
      tied.clear();
      if (--groups_left > 0) group.time = next_tied_group(data, bayes_run).time;
    }
  }
  if (batch.finish()) end_exact_evaluation(data, fit);
}
