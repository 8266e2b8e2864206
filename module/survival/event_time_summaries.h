// The risk sets of a stratum condensed per event time, after the fit: one
// summary record per distinct event time, in ascending time, read by the
// OUTPUT statistics and by the baseline estimates.
//
// Record fields (doubles; p parameters; record width summary_width(p)):
//   0            the product-limit cumulative baseline hazard up to this
//                time when that estimate was asked for (negative once the
//                estimate has reached 0); else the event time's position
//                counted from the latest (1 for the latest)
//   1            d: the sum of FREQ x WEIGHT over the events of this time
//   2            the event time
//   3            the number at risk: the sum of FREQ over the risk set
//   4            1 / S0, S0 = sum of r over the risk set (S0 below the
//                floor gives the reciprocal of the floor)
//   5 .. p+4     S1 / S0, S1 = sum of r x over the risk set
//   p+5          the sum of FREQ over the events of this time
//   p+6          E0 = sum of r over the events of this time
//   p+7 .. 2p+6  E1 = sum of r x over the events of this time
//   2p+7         the tie-corrected cumulative baseline hazard up to this time
// with r = FREQ x WEIGHT x e(eta) for the centred linear predictor eta and
// x the centred design row, centred as the fit centred them.
#pragma once

#include <cstdint>

#include "numeric/row_sum_tree.h"

inline constexpr int32_t kSummaryPosition = 0;
inline constexpr int32_t kSummaryEventWeight = 1;
inline constexpr int32_t kSummaryTime = 2;
inline constexpr int32_t kSummaryAtRisk = 3;
inline constexpr int32_t kSummaryInverseRiskSum = 4;
inline constexpr int32_t kSummaryRiskMean = 5;
inline int32_t summary_event_freq(int32_t p) { return p + 5; }
inline int32_t summary_event_risk(int32_t p) { return p + 6; }
inline int32_t summary_event_risk_row(int32_t p) { return p + 7; }
inline int32_t summary_tie_corrected_hazard(int32_t p) { return 2 * p + 7; }
inline int32_t summary_width(int32_t p) { return 2 * p + 8; }

// A risk sum below this floor is not divided by: its reciprocal is the
// reciprocal of the floor.
inline constexpr double kSummaryRiskSumFloor = 1.491668147e-154;

// One observation of a stratum that took part in the fit.
struct StratumObservation {
  double time;
  double entry;    // below every event time without entry times
  double freq;     // FREQ, truncated unless NOTRUNCATE
  double weight;   // FREQ x WEIGHT, WEIGHT as the fit used it
  double risk;     // e(eta) of the centred linear predictor (FREQ and WEIGHT not in it)
  int32_t event;   // 1 for an event
  int32_t row;     // index of its centred design row
};

// The stratum's observations in descending time (`by_time`, indices into
// `obs`) and, with entry times, in descending entry time (`by_entry`, else
// null). Writes one record per distinct event time into `out`, ascending,
// and returns their number; `out` must hold event_time_count() records.
// `sums` is work of p + 2 doubles. Without entry times the risk set only
// grows as the walk goes back in time, and running sums hold it; with entry
// times observations also leave it, and `risk_sets` (one row of p + 2 per
// observation of `obs`, null without entry times) holds each member's
// terms, so that a risk set is summed from its members and never as the
// difference of what entered and what left (numeric/row_sum_tree.h).
int32_t summarize_event_times(const StratumObservation* obs, const double* rows, int32_t p, const int32_t* by_time,
                              const int32_t* by_entry, int32_t count, double* out, double* sums,
                              RowSumTree* risk_sets);

// The width of a row of the `risk_sets` tree: r, r x, FREQ.
inline int32_t risk_set_row_width(int32_t p) { return p + 2; }

// The number of distinct event times among the observations.
int32_t event_time_count(const StratumObservation* obs, const int32_t* by_time, int32_t count);
