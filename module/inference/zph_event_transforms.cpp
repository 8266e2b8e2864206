#include "inference/zph_event_transforms.h"

#include <cmath>

namespace {

// Below this time LOG continues along its tangent.
constexpr double kLogTangentPoint = 1e-10;
constexpr double kLogAtTangentPoint = -23.025850929940457;

// The weight of the ascending times at or after t, for t rising from call
// to call: the times below t are passed over once and their weights taken
// off the total.
class WeightFrom {
 public:
  WeightFrom(const double* times, const double* weights, int64_t count)
      : times_(times), weights_(weights), count_(count) {
    for (int64_t k = 0; k < count; ++k) remaining_ += weights[k];
  }
  double at(double t) {
    while (next_ < count_ && times_[next_] < t) remaining_ -= weights_[next_++];
    return remaining_;
  }

 private:
  const double* times_;
  const double* weights_;
  int64_t count_;
  int64_t next_ = 0;
  double remaining_ = 0;
};

}  // namespace

double log_time_transform(double t) {
  if (t >= kLogTangentPoint) return std::log(t);
  return (t - kLogTangentPoint) / kLogTangentPoint + kLogAtTangentPoint;
}

void assign_mid_ranks(EventTimeCount* times, int32_t count) {
  double used = 0;  // N, the ranks handed out so far
  for (int32_t i = 0; i < count; ++i) {
    const double d = times[i].events;
    const double k = std::trunc(d);
    if (!(k >= 1)) {
      times[i].events = 0;
      continue;
    }
    // (N + 1) + ... + (N + k) = k N + k (k + 1) / 2
    times[i].events = (k * used + k * (k + 1) / 2) / d;
    used += k;
  }
}

void assign_one_minus_km(EventTimeCount* times, int32_t count, const RiskSetTimes& risk) {
  WeightFrom exits(risk.exit_times, risk.exit_weights, risk.exit_count);
  WeightFrom entries(risk.entry_times, risk.entry_weights, risk.entry_count);
  double survival = 1;
  for (int32_t i = 0; i < count; ++i) {
    const double t = times[i].time;
    // At risk at t: entry < t <= exit.
    const double at_risk = exits.at(t) - entries.at(t);
    if (at_risk > 0 && times[i].events > 0) survival *= std::fmax(0.0, 1 - times[i].events / at_risk);
    times[i].events = 1 - survival;
  }
}
