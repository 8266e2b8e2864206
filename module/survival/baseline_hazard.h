// Estimators of the baseline cumulative hazard of a fitted Cox model from a
// stratum's event-time summaries (survival/event_time_summaries.h). Three
// methods, by their METHOD= codes:
//   1 product-limit: at each event time the factor alpha solves
//       sum over its events of FREQ r alpha^r / (1 - alpha^r)
//         = the risk sum of the risk set less the events,
//     the survival is the product of the factors and the hazard minus its
//     logarithm;
//   2 Breslow: the hazard adds d / S0 at each event time;
//   3 tie-corrected: the hazard adds (d / n) sum_{k<n} 1 / (S0 - (k/n) E0)
//     for the n tied events of the time (n their FREQ sum).
#pragma once

#include <cstdint>

#include "survival/event_time_summaries.h"

enum BaselineMethod : int32_t {
  kBaselineProductLimit = 1,
  kBaselineBreslow = 2,
  kBaselineTieCorrected = 3,
};

// Fills field 2p+7 of every record (ascending) with the tie-corrected
// cumulative hazard.
void fill_tie_corrected_hazard(double* summaries, int32_t times, int32_t p);

// The product-limit factor of one event time, as log alpha: `risk` and
// `freq` of its n events, `risk_sum` S0 of its whole risk set. Returns
// kLogFactorZeroSurvival when no factor exists (the survival drops to 0).
// `iterations` receives the solver's iterations (0 for the closed form);
// the solve stops at kProductLimitIterationCap.
inline constexpr double kLogFactorZeroSurvival = 999.0;
inline constexpr int32_t kProductLimitIterationCap = 500;
double product_limit_log_factor(const double* risk, const double* freq, int32_t n, double risk_sum,
                                int32_t* iterations);

// Replaces field 0 of the records by the product-limit cumulative hazard,
// -1 from the first time at which the survival is 0. The observations are
// those the summaries were made from, `by_time` in descending time; `work`
// holds 2 x (the largest number of events of one time) doubles. Returns
// the number of event times whose solve reached the iteration cap.
int32_t fill_product_limit_hazard(double* summaries, int32_t times, int32_t p, const StratumObservation* obs,
                                  const int32_t* by_time, int32_t count, double* work);

// The largest number of events at one time.
int32_t largest_tied_events(const StratumObservation* obs, const int32_t* by_time, int32_t count);

// What the BASELINE curves need, cumulated in place over a stratum's
// records in ascending time: field 1 becomes the cumulative baseline hazard
// Lambda0 (Breslow for codes 1 and 2, tie-corrected for code 3), field 4 its
// variance sum V0 and fields 5..p+4 the vector Q, with at each time
//   code 1, 2:  a = d / S0, V0 += a / S0, Q += a (S1 / S0), Lambda0 += a;
//   code 3:     u_k = 1 / (S0 - (k/n) E0) for k < n, w = d / n,
//               Lambda0 += w sum u_k, V0 += w sum u_k^2,
//               Q += w sum u_k^2 (S1 - (k/n) E1).
// For a covariate set with centred linear predictor eta the hazard is
// exp(eta) Lambda0 and its variance exp(2 eta) (V0 + h'Vh) with
// h = Q - Lambda0 (x - xbar). `work` holds 2p doubles.
void cumulate_baseline_hazard(double* summaries, int32_t times, int32_t p, int32_t method, double* work);
