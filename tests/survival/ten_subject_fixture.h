// Ten subjects with one covariate and a tie at time 3, their Breslow fit
// as R's survival package gives it, and the cumulated event-time records
// of a stratum holding them all, summed directly over each risk set.
#pragma once

#include <cmath>
#include <vector>

#include "survival/covariate_set_curves.h"

struct Subject {
  double time;
  int status;
  double x;
};
inline const Subject kSubjects[] = {{2, 1, 0.5}, {3, 1, 1.2}, {3, 1, -0.3}, {5, 0, 0.8}, {6, 1, 0},
                                    {7, 1, 1.5}, {9, 0, -1},  {10, 1, 0.2}, {12, 1, 2}, {15, 0, -0.5}};
// coxph(Surv(time, status) ~ x, ties = "breslow"): coefficient and variance.
inline constexpr double kBeta = 0.2152242875719958;
inline constexpr double kVariance = 0.12958345301438898;

inline constexpr int32_t kRecordLength = 6;  // one design column

inline double mean_covariate() {
  double mean = 0;
  for (const Subject& s : kSubjects) mean += s.x / std::size(kSubjects);
  return mean;
}

// The records at centering m for coefficient `beta`: at every distinct
// event time, ascending, Lambda0 = sum d/S0, V0 = sum d/S0^2 and
// H0 = sum (xbar - m) d/S0 (field 0, the product-limit hazard, is 0).
inline std::vector<double> cumulated_records(double m, double beta = kBeta) {
  std::vector<double> times;
  for (const Subject& s : kSubjects)
    if (s.status == 1 && (times.empty() || times.back() != s.time)) times.push_back(s.time);
  std::vector<double> records;
  double hazard = 0, variance = 0, gradient = 0;
  for (double t : times) {
    double s0 = 0, s1 = 0, events = 0, at_risk = 0;
    for (const Subject& s : kSubjects) {
      if (s.time < t) continue;
      const double r = std::exp(beta * (s.x - m));
      s0 += r;
      s1 += r * s.x;
      at_risk += 1;
      if (s.time == t && s.status == 1) events += 1;
    }
    hazard += events / s0;
    variance += events / (s0 * s0);
    gradient += (s1 / s0 - m) * events / s0;
    records.insert(records.end(), {0, hazard, t, at_risk, variance, gradient});
  }
  return records;
}
