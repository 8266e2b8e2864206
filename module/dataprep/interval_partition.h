// The automatic partition of the time axis of the piecewise-exponential
// BAYES model into N intervals that share the events evenly: the distinct
// event times are taken in descending order and the intervals filled from
// the highest down, each closed when the next time's events would pass the
// target T / N (T events in all); the target grows to what is left over
// the intervals left when that is larger and no later time alone carries
// more. An interval's lower bound is the midpoint between its lowest time
// and the next lower one, so the events of one time never split and a
// time that carries more events than the target fills an interval of its
// own; the lowest interval starts at 0. With fewer closures than N - 1 the
// lowest intervals start at 0 too, and hold nothing.
#pragma once

#include <cstdint>

// `times` the D distinct event times, descending; `counts` their events.
// Writes the N lower bounds, ascending.
void partition_event_times(const double* times, const int64_t* counts, int32_t distinct, int32_t intervals,
                           double* lower_bounds);

// The streaming partition, for when the distinct times cannot be held:
// the event records are taken one by one in descending exit time, each
// with its event weight, and an interval is closed when the next event
// would pass the target and lies at a smaller time (the events of one time
// never split). The target starts at T / N (T the events, truncated, N the
// intervals; integer division) and at each closure becomes what is left
// over the intervals left, rounded up when the division leaves a remainder
// and at least five events would still be left over. The lowest interval
// starts at 0; with fewer closures than N - 1 the lowest intervals start at
// 0 too, and hold nothing.
class StreamingPartition {
 public:
  // Writes the N lower bounds, ascending, into `lower_bounds` as the events
  // arrive.
  StreamingPartition(double events, int32_t intervals, double* lower_bounds);
  void add_event(double time, double weight);

 private:
  double* bounds_;
  double remaining_;
  double target_;
  double running_ = 0;
  double previous_time_ = 0;
  int32_t left_;
  int32_t current_;
};
