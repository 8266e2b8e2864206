// The terms of a stratum's event times from which the score residuals of
// its observations are formed (fit/score_residuals.h), read once from the
// stratum's risk-set block rows (fit/risk_set_block_rows.h).
//
// Every sum over an observation's risk interval splits into a part of the
// observation and a part of the event times:
//   sum_k a_k (x - xbar_k) = x A - B,   A = sum_k a_k,  B = sum_k a_k xbar_k,
// so each event time's a_k and a_k xbar_k are formed once, and an
// observation takes one search of the times and the sums over its
// interval: the pass over a stratum is linear in its observations and its
// event times, not in their product.
//
// Per event time k (p = param_count):
//   interval row [A_k, B_k (p)]
//     other ties  A = d / S0,            B = A xbar
//     EFRON       over the m steps j with f = j / m,
//                 D_j = S0 - f E0, xbar_j = (S1 - f E1) / D_j,
//                 a_j = (d / m) / D_j:   A = sum a_j,  B = sum a_j xbar_j
//   own row [A'_k, B'_k (p), mean_k (p)], the terms of an event at time k:
//     other ties  A' = A, B' = B, mean = xbar
//     EFRON       A' = sum a_j (1 - f), B' = sum a_j (1 - f) xbar_j,
//                 mean = sum xbar_j / m
// An observation with centred row x, risk score r and risk interval
// (e, t] then has
//   censored        L = -r (x A - B) over the event times e < t_k <= t
//   event at t_K    L = -r (x A - B) over e < t_k < t_K
//                       + (x - mean_K) - r (x A'_K - B'_K)
//
// Interval sums from time 0 (no entry times) are prefix sums. An interval
// that starts later is summed from a tree of partial sums
// (numeric/row_sum_tree.h), never as the difference of two prefix sums,
// which would keep none of its digits after early times of large hazard.
#pragma once

#include <cstdint>

#include "fit/risk_set_block_rows.h"
#include "numeric/row_sum_tree.h"

class ScoreResidualTerms {
 public:
  // Doubles of the work for strata of up to `capacity` event times.
  // `from_start`: every risk interval starts before the first event time
  // and no walk asks for a time's own interval row, so prefix sums serve;
  // otherwise the interval rows are kept in a tree.
  static double work_doubles(int32_t p, int32_t capacity, bool from_start);

  ScoreResidualTerms(int32_t p, bool efron, int32_t capacity, bool from_start, double* work);

  // Reads the `rows` of one stratum and forms their terms.
  void prepare(BlockRowReader& rows);

  int32_t times() const { return times_; }
  double time(int32_t k) const { return event_times_[k]; }
  // Time k's own interval row [A_k, B_k] (not `from_start`) and own row
  // [A'_k, B'_k, mean_k].
  const double* interval_row(int32_t k) const { return row_sum_tree_row(tree_, k); }
  const double* own_row(int32_t k) const { return own_ + static_cast<int64_t>(k) * own_width(); }

  // The residual L (p values into `out`) of an observation with centred
  // row `x`, risk score `r`, exit time `time` and entry time `entry` (below
  // every event time without one); `own_event` when it is an event with a
  // usable row. `sums` is work of p + 1 doubles.
  void residual(const double* x, double r, double time, double entry, bool own_event, double* out,
                double* sums) const;

  // Adds time k's terms for an observation at risk there (`own_event`:
  // an event of time k) to `out`.
  void add_time_terms(int32_t k, const double* x, double r, bool own_event, double* out) const;

 private:
  int32_t interval_width() const { return 1 + p_; }
  int32_t own_width() const { return 1 + 2 * p_; }
  void form_terms(const double* block_row, double* interval, double* own) const;
  void add_efron_steps(const double* block_row, double* interval, double* own) const;
  // The index of the last event time at or before `value`, -1 when none.
  int32_t last_time_at_or_before(double value) const;
  void sum_interval(int32_t first, int32_t end, double* out) const;

  int32_t p_;
  bool efron_;
  bool from_start_;
  int32_t times_ = 0;
  double* event_times_;
  double* prefix_;   // `from_start`: row k sums the interval rows of times [0, k)
  RowSumTree tree_;  // otherwise
  double* own_;
};
