// What an EVENTCODE= fit leaves of each stratum (group pool, through the
// stratum node's `competing_terms`) for the cumulative incidence curves,
// their limits and the OUTPUT statistics: the stratum's event times of the
// cause with their censoring-weighted risk sets at the estimates, and the
// score residuals of its records.
#pragma once

#include <cstdint>

// One event time of the cause (a row of `width` doubles), ascending in
// time: its time, the weight of its events d (FREQ x WEIGHT), the
// censoring survival G at it, 1/S0 (S0 the risk set's sum of w exp(eta),
// competing subjects weighted by G(t)/G(T_j); 6.703903961555868e153 for a
// sum below 1.491668147e-154) and the risk set's mean design row S1/S0.
enum CompetingEventRowColumn : int32_t {
  kEventRowTime = 0,
  kEventRowEvents = 1,
  kEventRowCensoring = 2,
  kEventRowInverseRiskSum = 3,
  kEventRowMean = 4,  // p values
};
inline int32_t competing_event_row_width(int32_t p) { return kEventRowMean + p; }

struct CompetingStratumTerms {
  int32_t times;
  int32_t width;       // doubles of one event row: 4 + p
  double* rows;        // `times` rows
  // Per record of the stratum (record order) its score residual U (p
  // values, not multiplied by its weight); null when no later pass asks.
  double* residuals;
  // COVS(AGGREGATE): the stratum's subjects, each record's subject, and per
  // subject the sum of w U over its records.
  int32_t subject_count;
  int32_t* record_subjects;
  double* subject_residuals;

  const double* row(int32_t k) const { return rows + static_cast<int64_t>(k) * width; }
  double* row(int32_t k) { return rows + static_cast<int64_t>(k) * width; }
};
