// The TIMELIST= values beside a curve's ascending event times: each value
// is taken once, in ascending order, by the estimate in force below the
// limit the caller gives (the next event time, or the end of the curve).
#pragma once

#include <cstdint>

class TimelistWalk {
 public:
  TimelistWalk(const double* values, int32_t count) : values_(values), count_(count) {}

  // Calls emit(value) for each value not yet taken that lies below `limit`.
  template <class Emit>
  void take_below(double limit, Emit emit) {
    while (next_ < count_ && values_[next_] < limit) emit(values_[next_++]);
  }

 private:
  const double* values_;
  int32_t count_;
  int32_t next_ = 0;
};

// A curve's estimates are reported up to its largest observed time and no
// further; the tolerance keeps a value equal to that time.
inline constexpr double kCurveEndTolerance = 1e-12;
