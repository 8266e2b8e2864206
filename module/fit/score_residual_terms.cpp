/*
 * Condenses each stratum's event times into rows of terms that turn an observation's score
 * residual into a search and a few sums. The constructor carves up a work array the caller owns;
 * prepare must then run for each stratum before any residual is asked for, and it replaces the
 * previous stratum's terms. After that, residual finds the event times inside the risk interval,
 * sums their interval rows and, for an event, adds its own time's row through add_time_terms,
 * which a caller can also use one time at a time.
 */
#include "fit/score_residual_terms.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "fit/risk_set_sums.h"

// Must match the layout the constructor carves. Prefix sums need one row more than there are
// times: p = 2 and capacity 3 give 3 + 4 * 3 + 3 * 5 = 30 doubles.
double ScoreResidualTerms::work_doubles(int32_t p, int32_t capacity, bool from_start) {
  const double n = capacity;
  const double interval = 1.0 + p;
  const double intervals = from_start ? (n + 1) * interval : row_sum_tree_doubles(capacity, 1 + p);
  return n + intervals + n * (1.0 + 2 * p);
}

ScoreResidualTerms::ScoreResidualTerms(int32_t p, bool efron, int32_t capacity, bool from_start, double* work)
    : p_(p), efron_(efron), from_start_(from_start), event_times_(work), prefix_(nullptr), tree_{} {
  double* next = work + capacity;
  if (from_start) {
    prefix_ = next;
    next += static_cast<int64_t>(capacity + 1) * interval_width();
  } else {
    tree_ = RowSumTree{capacity, interval_width(), next};
    next += static_cast<int64_t>(row_sum_tree_doubles(capacity, interval_width()));
  }
  own_ = next;
}

void ScoreResidualTerms::add_efron_steps(const double* block_row, double* interval, double* own) const {
  // A count below 1 runs no step and leaves both rows at the zeros form_terms set.
  const double m = std::trunc(block_row[efron_tied_count_index(p_)]);
  const double d = block_row[kBlockRowEventWeight];
  const double s0 = block_row[kBlockRowRiskSum];
  const double* s1 = block_row + kBlockRowRiskRow;
  const double e0 = block_row[efron_tied_risk_sum_index(p_)];
  const double* e1 = block_row + efron_tied_risk_row_index(p_);
  for (double j = 0; j < m; ++j) {
    const double f = j / m;
    // Entry records can cancel a paired layout's sums to 0: the floor of
    // the evaluators keeps the step finite.
    const double denominator = std::max(s0 - f * e0, kRiskSumFloor);
    // With d = 2, m = 2, S0 = 10 and E0 = 4 the steps give a = 1/10 and 1/8, so A = 0.225 and A' =
    // 0.1 + 0.5 * 0.125 = 0.1625.
    const double a = d / m / denominator;
    interval[0] += a;
    own[0] += a * (1.0 - f);
    for (int32_t c = 0; c < p_; ++c) {
      const double step_mean = (s1[c] - f * e1[c]) / denominator;
      interval[1 + c] += a * step_mean;
      own[1 + c] += a * (1.0 - f) * step_mean;
      own[1 + p_ + c] += step_mean / m;
    }
  }
}

void ScoreResidualTerms::form_terms(const double* block_row, double* interval, double* own) const {
  std::fill(interval, interval + interval_width(), 0.0);
  std::fill(own, own + own_width(), 0.0);
  if (efron_) {
    add_efron_steps(block_row, interval, own);
    return;
  }
  // Here the row's risk entries are taken as means already, whereas the EFRON steps divide them by
  // the reduced risk sum.
  const double* mean = block_row + kBlockRowRiskRow;
  interval[0] = block_row[kBlockRowEventWeight] * block_row[kBlockRowRiskSum];
  for (int32_t c = 0; c < p_; ++c) interval[1 + c] = interval[0] * mean[c];
  std::copy(interval, interval + interval_width(), own);
  std::copy(mean, mean + p_, own + 1 + p_);
}

void ScoreResidualTerms::prepare(BlockRowReader& rows) {
  times_ = rows.row_count();
  const int32_t width = interval_width();
  if (!from_start_) tree_.rows = times_;
  for (int32_t k = 0; k < times_; ++k) {
    const double* block_row = rows.row(k);
    event_times_[k] = block_row[kBlockRowTime];
    double* interval = from_start_ ? prefix_ + static_cast<int64_t>(k + 1) * width : row_sum_tree_row(tree_, k);
    form_terms(block_row, interval, own_ + static_cast<int64_t>(k) * own_width());
  }
  if (!from_start_) {
    build_row_sum_tree(&tree_);
    return;
  }
  // Row k + 1 holds time k's terms and becomes the sum up to it.
  std::fill(prefix_, prefix_ + width, 0.0);
  // Ascending order matters, since row k - 1 must already be a sum: terms 1, 2, 4 become 0, 1, 3,
  // 7.
  for (int32_t k = 1; k <= times_; ++k) {
    const double* before = prefix_ + static_cast<int64_t>(k - 1) * width;
    double* row = prefix_ + static_cast<int64_t>(k) * width;
    for (int32_t c = 0; c < width; ++c) row[c] += before[c];
  }
}

// Needs ascending event times. With times 2, 5, 9 the value 5 gives 1 and the value 1 gives -1.
int32_t ScoreResidualTerms::last_time_at_or_before(double value) const {
  return static_cast<int32_t>(std::upper_bound(event_times_, event_times_ + times_, value) - event_times_) - 1;
}

void ScoreResidualTerms::sum_interval(int32_t first, int32_t end, double* out) const {
  if (!from_start_) {
    sum_row_sum_tree(tree_, first, end, out);
    return;
  }
  // A prefix row can only answer for an interval that begins at the first time; row `end` leaves
  // out time `end` itself.
  assert(first == 0);
  const double* row = prefix_ + static_cast<int64_t>(end) * interval_width();
  std::copy(row, row + interval_width(), out);
}

void ScoreResidualTerms::add_time_terms(int32_t k, const double* x, double r, bool own_event, double* out) const {
  if (own_event) {
    const double* own = own_row(k);
    for (int32_t c = 0; c < p_; ++c) out[c] += x[c] - own[1 + p_ + c] - r * (x[c] * own[0] - own[1 + c]);
    return;
  }
  // Reads the tree, so a non-event may come here only when the object was not built `from_start`.
  const double* interval = interval_row(k);
  for (int32_t c = 0; c < p_; ++c) out[c] -= r * (x[c] * interval[0] - interval[1 + c]);
}

void ScoreResidualTerms::residual(const double* x, double r, double time, double entry, bool own_event, double* out,
                                  double* sums) const {
  const int32_t last = last_time_at_or_before(time);
  const int32_t first = last_time_at_or_before(entry) + 1;
  std::fill(out, out + p_, 0.0);
  if (last < first) return;
  // An event's own time has terms of its own.
  const bool own = own_event && event_times_[last] == time;
  // With times 2, 5, 9, entry 2 and an event at 9, first = 1 and last = 2: only time 5 is summed
  // here, and time 9 enters through its own row.
  sum_interval(first, own ? last : last + 1, sums);
  for (int32_t c = 0; c < p_; ++c) out[c] = -r * (x[c] * sums[0] - sums[1 + c]);
  if (own) add_time_terms(last, x, r, true, out);
}
