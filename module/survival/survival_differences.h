// Differences of two direct-adjusted survival curves with their standard
// errors. A curve point is an adjusted curve record: without GROUP= (p + 3
// doubles) t, S_bar, g_1 .. g_p, A with A = a^2 V0(t); with GROUP= (p + 4
// doubles) t, S_bar, g_1 .. g_p, a, V0(t) (survival/direct_adjusted_point.h
// for g and a). Curves of different strata have independent baseline
// hazards, so their A terms add; curves of two groups of one stratum share
// the stratum's baseline, so their a terms subtract before V0 weighs them:
//   strata:  se = sqrt(d' Sigma d + A_i + A_j) / W
//   groups:  se = sqrt((a_1 - a_2)^2 V0(t) + d' Sigma d) / W
// with d = g_i - g_j and W the weight total of the adjustment rows.
#pragma once

#include <cstdint>

inline int32_t strata_curve_record_length(int32_t p) { return p + 3; }

struct SurvivalDifference {
  double difference;
  double std_error;
};

// `work` holds 2p doubles.
SurvivalDifference strata_survival_difference(int32_t p, const double* first, const double* second,
                                              const double* sigma, double total_weight, double* work);
SurvivalDifference group_survival_difference(int32_t p, const double* first, const double* second,
                                             const double* sigma, double total_weight, double* work);

// Merges ascending time lists into `merged`, ascending, each time once;
// returns the count. `merged` holds the sum of the counts. An equal time
// (exactly equal) is one merged time.
int32_t merge_event_times(const double* const* times, const int32_t* counts, int32_t lists, double* merged);

// One stratum's curve records (n of p + 3 doubles, ascending time) onto the
// merged times: `out` receives one record per merged time carrying the
// stratum's last record at or before it, or before its first time the
// starting record (survival 1, gradient 0, A 0).
void realign_curve_records(int32_t p, const double* records, int32_t n, const double* merged, int32_t merged_count,
                           double* out);
