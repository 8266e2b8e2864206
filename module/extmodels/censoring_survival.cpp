// The censoring distribution G of one stratum under EVENTCODE=, from its
// records in descending time: the distinct times u at which records of the
// chosen status (censored) occur, each with its weighted count d(u), the
// weight at risk n(u) and
//   G(u) = prod_{v <= u} (1 - d(v) / n(v))        product-limit, or
//   G(u) = exp(-sum_{v <= u} d(v) / n(v))           ESTIMATOR=NELSON or
//                                                   EVENTCODE(FG(NELSON))=
// Weights are FREQ x WEIGHT. Without entry times n(u) counts the records
// whose time is not below u; with them, those whose entry time lies below
// u and whose time is not below it. A time is written only with d(u) > 0,
// and the records that carry d(u) are themselves at risk, so no division
// is by zero.
#include "extmodels/censoring_survival.h"

#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "frontend/ground/event_time_table.h"
#include "frontend/ground/procedure_state.h"
#include "host/pools.h"
#include "trap_exp_pow.h"

namespace {

bool cumulative_hazard_form(const StepSettings* settings) {
  return settings->exponential_censoring_weights || (settings->proc_int_setting != 0 && settings->competing_risks);
}

double record_weight(const EventTimeWorkRecord& r) { return r.freq * r.weight; }

// The survival just after each of the k ascending times.
void fill_survival(const StepSettings* settings, CensoringTime* rows, int32_t k) {
  const bool exponential = cumulative_hazard_form(settings);
  double product = 1.0, hazard = 0.0;
  for (int32_t i = 0; i < k; ++i) {
    CensoringTime& row = rows[i];
    if (exponential) {
      hazard += row.censored / row.at_risk;
      row.survival = trap_exp(-hazard);
    } else {
      product *= 1.0 - row.censored / row.at_risk;
      row.survival = product;
    }
  }
}

// Records without entry times: the weight at risk at a time is that of
// every record read until the time falls below it.
int32_t build_censoring_times(StepLedger*, StepSettings* settings, const EventTimeWorkRecord* records,
                              int32_t count, double chosen, CensoringTime* out) {
  int32_t k = 0;
  double read = 0, censored = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && records[i].time < records[i - 1].time && censored > 0) {
      out[k++] = CensoringTime{records[i - 1].time, censored, read, 0};
      censored = 0;
    }
    read += record_weight(records[i]);
    if (records[i].status == chosen) censored += record_weight(records[i]);
  }
  if (censored > 0) out[k++] = CensoringTime{records[count - 1].time, censored, read, 0};
  std::reverse(out, out + k);
  fill_survival(settings, out, k);
  return k;
}

// Records with entry times: at each time u (descending), the weight of the
// records whose time is not below u, less that of those whose entry time
// is not below u; the entry times are taken in descending order beside
// the records.
int32_t build_censoring_times_with_entries(StepLedger* ledger, StepSettings* settings,
                                           const EventTimeWorkRecord* records, int32_t count, double chosen,
                                           CensoringTime* out) {
  GroupArrays arrays(ledger);
  auto* by_entry = arrays.make<int32_t>(count, "the censoring weights of EVENTCODE=");
  if (count > 0 && by_entry == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) by_entry[i] = i;
  std::sort(by_entry, by_entry + count, [records](int32_t a, int32_t b) {
    if (records[a].entry_time != records[b].entry_time) return records[a].entry_time > records[b].entry_time;
    return a < b;
  });
  int32_t k = 0, exited = 0, entered = 0;
  double exit_sum = 0, entry_sum = 0;
  for (int32_t i = 0; i < count;) {
    const double u = records[i].time;
    double censored = 0;
    for (; i < count && records[i].time == u; ++i)
      if (records[i].status == chosen) censored += record_weight(records[i]);
    if (censored <= 0) continue;
    for (; exited < count && records[exited].time >= u; ++exited) exit_sum += record_weight(records[exited]);
    for (; entered < count && records[by_entry[entered]].entry_time >= u; ++entered)
      entry_sum += record_weight(records[by_entry[entered]]);
    out[k++] = CensoringTime{u, censored, exit_sum - entry_sum, 0};
  }
  if (by_entry != nullptr) pool_free(ledger->group_pool, by_entry);
  std::reverse(out, out + k);
  fill_survival(settings, out, k);
  return k;
}

}  // namespace

void install_event_time_hook(ProcedureState* state) {
  state->inference.event_time_table->build_hook =
      state->settings.time_input_kind == kTimeSingle ? &build_censoring_times : &build_censoring_times_with_entries;
}
