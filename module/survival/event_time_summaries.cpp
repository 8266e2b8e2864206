#include "survival/event_time_summaries.h"

#include <algorithm>
#include <cstring>

#include "numeric/vector_kernels.h"

namespace {

// The risk set's sums as the walk goes back in time: S0 (sums[0]), S1
// (sums[1..p]) and the number at risk (sums[p + 1]).
class RiskSet {
 public:
  RiskSet(const StratumObservation* obs, const double* rows, int32_t p, double* sums, RowSumTree* members)
      : obs_(obs), rows_(rows), p_(p), sums_(sums), members_(members) {
    std::fill(sums, sums + risk_set_row_width(p), 0.0);
    if (members != nullptr) clear_row_sum_tree(members);
  }

  void enter(int32_t k) {
    if (members_ == nullptr) {
      add_terms(k, sums_);
      return;
    }
    double* row = row_sum_tree_row(*members_, k);
    std::fill(row, row + risk_set_row_width(p_), 0.0);
    add_terms(k, row);
    set_row_sum_tree_row(members_, k, row);
  }

  void leave(int32_t k) { set_row_sum_tree_row(members_, k, nullptr); }

  // The sums over the current members.
  const double* sums() {
    if (members_ != nullptr) sum_row_sum_tree(*members_, 0, members_->rows, sums_);
    return sums_;
  }

 private:
  // terms += r, r x and FREQ of observation k.
  void add_terms(int32_t k, double* terms) const {
    const StratumObservation& o = obs_[k];
    const double r = o.weight * o.risk;
    terms[0] += r;
    fp_safe_axpy(terms + 1, rows_ + static_cast<int64_t>(o.row) * p_, p_, r);
    terms[p_ + 1] += o.freq;
  }

  const StratumObservation* obs_;
  const double* rows_;
  int32_t p_;
  double* sums_;
  RowSumTree* members_;
};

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
                              const int32_t* by_entry, int32_t count, double* out, double* sums,
                              RowSumTree* risk_sets) {
  const int32_t width = summary_width(p);
  const int32_t times = event_time_count(obs, by_time, count);
  RiskSet risk_set(obs, rows, p, sums, by_entry != nullptr ? risk_sets : nullptr);
  int32_t entered = 0;  // observations of by_time in the risk set
  int32_t left = 0;     // observations of by_entry taken out again
  int32_t written = 0;
  for (int32_t k = 0; k < count;) {
    const double t = obs[by_time[k]].time;
    int32_t end = k;  // the observations of time t are by_time[k .. end - 1]
    bool has_event = false;
    while (end < count && obs[by_time[end]].time == t) has_event |= obs[by_time[end++]].event != 0;
    for (; entered < end; ++entered) risk_set.enter(by_time[entered]);
    // An observation whose entry time is at or after t has left the risk
    // set of t (its exit time is later, so it entered before).
    while (by_entry != nullptr && left < count && obs[by_entry[left]].entry >= t) risk_set.leave(by_entry[left++]);
    if (has_event) {
      const double* current = risk_set.sums();
      double* record = out + static_cast<int64_t>(times - 1 - written) * width;
      std::fill(record, record + width, 0.0);
      record[kSummaryPosition] = written + 1;
      record[kSummaryTime] = t;
      record[kSummaryAtRisk] = current[p + 1];
      const double inverse = current[0] < kSummaryRiskSumFloor ? 1.0 / kSummaryRiskSumFloor : 1.0 / current[0];
      record[kSummaryInverseRiskSum] = inverse;
      scale_vector(record + kSummaryRiskMean, current + 1, p, inverse);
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
