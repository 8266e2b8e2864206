#include "survival/event_time_summaries.h"

#include <algorithm>
#include <cstring>

#include "numeric/vector_kernels.h"

namespace {

// Adds (sign 1) or takes away (sign -1) one observation's risk from the
// running sums S0 (sums[0]), S1 (sums[1..p]) and the number at risk.
void move_risk(const StratumObservation& o, const double* row, int32_t p, double sign, double* sums, double* at_risk) {
  const double r = o.weight * o.risk;
  sums[0] += sign * r;
  fp_safe_axpy(sums + 1, row, p, sign * r);
  *at_risk += sign * o.freq;
}

}  // namespace

int32_t event_time_count(const StratumObservation* obs, const int32_t* by_time, int32_t count) {
  int32_t n = 0;
  double last = 0;
  for (int32_t k = 0; k < count; ++k) {
    const StratumObservation& o = obs[by_time[k]];
    if (o.event == 0) continue;
    if (n == 0 || o.time != last) ++n;
    last = o.time;
  }
  return n;
}

int32_t summarize_event_times(const StratumObservation* obs, const double* rows, int32_t p, const int32_t* by_time,
                              const int32_t* by_entry, int32_t count, double* out, double* sums) {
  const int32_t width = summary_width(p);
  const int32_t times = event_time_count(obs, by_time, count);
  std::fill(sums, sums + p + 1, 0.0);
  double at_risk = 0;
  int32_t entered = 0;  // observations of by_time in the sums
  int32_t left = 0;     // observations of by_entry taken out again
  int32_t written = 0;
  for (int32_t k = 0; k < count;) {
    const double t = obs[by_time[k]].time;
    int32_t end = k;  // the observations of time t are by_time[k .. end - 1]
    bool has_event = false;
    while (end < count && obs[by_time[end]].time == t) has_event |= obs[by_time[end++]].event != 0;
    for (; entered < end; ++entered) {
      const StratumObservation& o = obs[by_time[entered]];
      move_risk(o, rows + static_cast<int64_t>(o.row) * p, p, 1.0, sums, &at_risk);
    }
    // An observation whose entry time is at or after t has left the risk
    // set of t (its exit time is later, so it was added before).
    while (by_entry != nullptr && left < count && obs[by_entry[left]].entry >= t) {
      const StratumObservation& o = obs[by_entry[left++]];
      move_risk(o, rows + static_cast<int64_t>(o.row) * p, p, -1.0, sums, &at_risk);
    }
    if (has_event) {
      double* record = out + static_cast<int64_t>(times - 1 - written) * width;
      std::fill(record, record + width, 0.0);
      record[kSummaryPosition] = written + 1;
      record[kSummaryTime] = t;
      record[kSummaryAtRisk] = at_risk;
      const double inverse = sums[0] < kSummaryRiskSumFloor ? 1.0 / kSummaryRiskSumFloor : 1.0 / sums[0];
      record[kSummaryInverseRiskSum] = inverse;
      scale_vector(record + kSummaryRiskMean, sums + 1, p, inverse);
      for (int32_t j = k; j < end; ++j) {
        const StratumObservation& o = obs[by_time[j]];
        if (o.event == 0) continue;
        const double r = o.weight * o.risk;
        record[kSummaryEventWeight] += o.weight;
        record[summary_event_freq(p)] += o.freq;
        record[summary_event_risk(p)] += r;
        fp_safe_axpy(record + summary_event_risk_row(p), rows + static_cast<int64_t>(o.row) * p, p, r);
      }
      ++written;
    }
    k = end;
  }
  return written;
}
