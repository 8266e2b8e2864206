// Ten subjects with one covariate and a tie at time 3, their Breslow fit
// as R's survival package gives it, and the cumulated event-time records
// of a stratum holding them all, summed directly over each risk set.
// R's robust fit of the same model: kRobustVariance.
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
// coxph(..., robust = TRUE): the robust (sandwich) variance.
inline constexpr double kRobustVariance = 0.10004381582188825;

inline constexpr int32_t kRecordLength = 6;  // one design column

inline double mean_covariate() {
  double mean = 0;
  for (const Subject& s : kSubjects) mean += s.x / std::size(kSubjects);
  return mean;
}

// The per-event-time records at centering m for coefficient `beta`, as the
// risk sets give them: at every distinct event time, ascending, 0, the
// weighted events d, t, the number at risk, 1/S0 and xbar - m.
inline std::vector<double> event_time_records(double m, double beta = kBeta) {
  std::vector<double> times;
  for (const Subject& s : kSubjects)
    if (s.status == 1 && (times.empty() || times.back() != s.time)) times.push_back(s.time);
  std::vector<double> records;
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
    records.insert(records.end(), {0, events, t, at_risk, 1 / s0, s1 / s0 - m});
  }
  return records;
}

// The same records cumulated: Lambda0 = sum d/S0, V0 = sum d/S0^2 and
// H0 = sum (xbar - m) d/S0 (field 0, the product-limit hazard, is 0).
inline std::vector<double> cumulated_records(double m, double beta = kBeta) {
  std::vector<double> records = event_time_records(m, beta);
  double hazard = 0, variance = 0, gradient = 0;
  for (size_t k = 0; k < records.size(); k += kRecordLength) {
    const double d = records[k + 1], inverse = records[k + 4];
    hazard += d * inverse;
    variance += d * inverse * inverse;
    gradient += records[k + 5] * d * inverse;
    records[k + 1] = hazard;
    records[k + 4] = variance;
    records[k + 5] = gradient;
  }
  return records;
}
