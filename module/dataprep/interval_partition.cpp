/*
 * Cuts the time axis midway between neighbouring event times, from whole arrays or from events
 * arriving singly. Both ways write bounds from the last index down, tracking the open interval's
 * events, those outside closed intervals and the intervals left. Bounds not reached keep their
 * initial 0.
 */
#include "dataprep/interval_partition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The events an interval's target may leave over before it is rounded up.
constexpr double kLeastEventsLeftOver = 5;

}  // namespace

void partition_event_times(const double* times, const int64_t* counts, int32_t distinct, int32_t intervals,
                           double* lower_bounds) {
  std::fill_n(lower_bounds, intervals, 0.0);
  int64_t total = 0;
  for (int32_t i = 0; i < distinct; ++i) total += counts[i];
  int64_t target = total / intervals, remaining = total, left = intervals;
  int64_t running = distinct > 0 ? counts[0] : 0;
  int32_t current = intervals - 1;
  for (int32_t i = 0; i + 1 < distinct; ++i) {
    if (running + counts[i + 1] <= target) {
      running += counts[i + 1];
      continue;
    }
    lower_bounds[current--] = (times[i] + times[i + 1]) * 0.5;
    --left;
    remaining -= running;
    running = counts[i + 1];
    // With one interval left the target becomes unreachable, so nothing closes again and index 0
    // keeps its 0.
    if (left <= 1) {
      target = std::numeric_limits<int64_t>::max();
      continue;
    }
    // Counts 1, 3, 3, 3 in three intervals: target 3 closes after the 1, then 9 / 2 = 4 replaces
    // it.
    const int64_t even = remaining / left;
    if (even > target && std::none_of(counts + i + 2, counts + distinct, [&](int64_t c) { return c > even; }))
      target = even;
  }
}

StreamingPartition::StreamingPartition(double events, int32_t intervals, double* lower_bounds)
    : bounds_(lower_bounds),
      remaining_(std::trunc(events)),
      target_(std::floor(remaining_ / intervals)),
      left_(intervals),
      current_(intervals - 1) {
  std::fill_n(bounds_, intervals, 0.0);
}

void StreamingPartition::add_event(double time, double weight) {
  // The initial previous time of 0 keeps a first event at a positive time from closing an empty
  // interval.
  if (running_ + weight > target_ && previous_time_ > time) {
    bounds_[current_--] = (previous_time_ + time) * 0.5;
    remaining_ -= running_;
    --left_;
    if (left_ <= 1) {
      target_ = std::numeric_limits<double>::infinity();
    } else {
      target_ = std::floor(remaining_ / left_);
      // With 17 events over 3 intervals, 17 - 2 * 6 = 5 raises the target from 5 to 6; with 16 it
      // stays 5.
      if (remaining_ != target_ * left_ && remaining_ - (left_ - 1) * (target_ + 1) >= kLeastEventsLeftOver)
        target_ += 1;
    }
    running_ = weight;
  } else {
    running_ += weight;
  }
  previous_time_ = time;
}
