// What one tied group adds to the Cox log likelihood and its derivatives,
// from the risk-set sums S (and under EFRON the same sums T over the
// group's events) held relative to `shift`. The passes over sorted records
// and over per-event risk sets close their groups with these.
#pragma once

#include <cstdint>

#include "fit/cox_likelihood.h"
#include "fit/risk_set_sums.h"

// The order of an evaluation: 2 with an information matrix, 1 with a
// gradient only, else 0.
inline int32_t evaluation_order(const LikelihoodTargets& targets) {
  return targets.information != nullptr ? 2 : targets.gradient != nullptr ? 1 : 0;
}

// An event of row z, weight w and linear predictor eta: its own terms.
void add_event_terms(const LikelihoodTargets& targets, const double* z, int32_t k, double w, double eta);

// BRESLOW: a group of event weight d adds -d (shift + ln S0) to log L,
// -d S1/S0 to the score and d (S2/S0 - S1 S1'/S0^2) to the information.
// `mean` is k doubles of scratch. A sum that entry records cancelled to 0
// or below is raised to kRiskSumFloor first.
void close_breslow_group(RiskSums& sums, double event_weight, double shift, double* mean,
                         const LikelihoodTargets& targets);

// EFRON: the open group's event totals, FREQ x WEIGHT and FREQ alone.
struct TiedEvents {
  double weight = 0.0;
  double freq = 0.0;
};
// The group's M = trunc(F) terms, each seeing the risk set less the
// fraction j/F of the group's own risk (efron_likelihood.cpp).
void close_efron_group(const RiskSums& risk, const RiskSums& tied, const TiedEvents& events, double shift,
                       double* mean, const LikelihoodTargets& targets);
