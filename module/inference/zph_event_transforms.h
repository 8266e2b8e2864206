// The transforms g(t) of the event times that the proportional-hazards
// test correlates with the scaled Schoenfeld residuals.
//
//   IDENTITY  g = t
//   LOG       g = log t for t >= 1e-10; below, the tangent of log at 1e-10
//             (t 1e10 - 24.0258...), so that g is defined and continuous
//             for every t, 0 and negative times included
//   RANK      the mid-rank of the event time among the BY group's event
//             times, tied events (the weighted count d, its integer part k)
//             taking the ranks N + 1 .. N + k: g = (sum of those ranks) / d,
//             0 when k < 1 (and the ranks are not used up)
//   KM        1 minus the product-limit survival of the BY group just after
//             the time, the weighted events over the weighted number at
//             risk
//
// RANK and KM are computed over the event times of all strata together.
#pragma once

#include <cstdint>

double log_time_transform(double t);

// One distinct event time and the weighted events at it (all strata).
struct EventTimeCount {
  double time;
  double events;
};

// Replaces each entry's `events` by the mid-rank of its time; the entries
// are distinct times in ascending order.
void assign_mid_ranks(EventTimeCount* times, int32_t count);

// What the Kaplan-Meier transform needs of the observations: the sorted
// exit and entry times with the weights that leave and join the risk set.
struct RiskSetTimes {
  double* exit_times;    // ascending
  double* exit_weights;
  int64_t exit_count;
  double* entry_times;   // ascending; none without entry times
  double* entry_weights;
  int64_t entry_count;
};

// Replaces each entry's `events` by 1 - S(time), S the product-limit
// estimate from the entries' events and the weighted numbers at risk
// (entry < time <= exit). A time with nobody at risk leaves S as it was.
void assign_one_minus_km(EventTimeCount* times, int32_t count, const RiskSetTimes& risk);
