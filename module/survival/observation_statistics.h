// The OUTPUT statistics of one observation at its own time, from the
// event-time summaries of its stratum (survival/event_time_summaries.h).
//
// For observation i with centred row x, risk factor r (capped as the fit
// capped it), exit time t, entry time e and event indicator delta, the
// event times t_k <= t give, with dL_k = d_k / S0_k,
//   H_all  the sum of dL_k from time 0 (the survival family uses it, or the
//          product-limit or tie-corrected column of the last time reached),
//   H      the sum over the risk interval e < t_k <= t (the residuals use it).
// Then
//   RESMART  delta - r H (TIES=EFRON: the Efron form below)
//   RESDEV   sign(M) sqrt(-2 (M + delta log(delta - M)))
//   SURVIVAL exp(-r H_sel), LOGSURV -r H_sel, LOGLOGS log(r H_sel)
//   RESSCH   for an event, x - xbar(t)
//   RESSCO   U = delta (x - xbar(t)) - sum over the interval r dL_k (x - xbar_k)
// TIES=EFRON splits the n tied events of a time into fractions f = j/n with
// the sums reduced by f times the events' sums: D = S0 - f E0,
// xbar_f = (S1 - f E1) / D, h = (d / n) / D; one of the tied events adds
// (x - xbar_f) / n - r h (1 - f)(x - xbar_f) to U and 1/n - r h (1 - f) to
// M; any other observation at risk adds -r h (x - xbar_f) and -r h.
//
// Every sum over the interval splits into a part of the observation and a
// part of the event times:
//   sum_k a_k (x - xbar_k) = x A - B,  A = sum_k a_k,  B = sum_k a_k xbar_k
// (a_k = dL_k, or for TIES=EFRON a_k = sum_f h_kf with xbar_kf in B), so
// the terms of each event time are formed once per stratum
// (prepare_stratum_terms) and each observation takes one search of the
// times and the sums of its interval: the pass over a stratum is linear in
// its observations and event times, not their product. An interval that
// starts after time 0 is summed from a tree of partial sums
// (numeric/row_sum_tree.h), never as the difference of two cumulative
// sums, which would lose its digits after early times of large hazard.
#pragma once

#include <cstdint>

#include "numeric/row_sum_tree.h"

// What to compute.
struct StatisticsRequest {
  int32_t p;
  bool efron;
  bool residuals;        // RESMART, RESDEV
  bool score;            // RESSCO, RESSCH and what needs them
  bool survival;         // SURVIVAL, LOGSURV, LOGLOGS
  bool deviance_allowed; // not with (start, stop) input
  int32_t method;        // BaselineMethod of the survival family
};

// The terms of a stratum's event times (ascending), placed in one block by
// place_stratum_terms and filled by prepare_stratum_terms.
struct StratumTerms {
  int32_t times;
  int32_t width;            // of a row of interval terms: dL, a, then B's p values with scores
  bool from_start;          // every risk interval starts at time 0 (no entry times)
  const double* summaries;  // the stratum's summaries
  double* event_times;      // the times, contiguous for the search
  double* hazard;           // H_all up to and including each time
  double* prefix;           // from_start: row k sums the terms of times [0, k); times + 1 rows
  RowSumTree tree;          // otherwise: the terms of each time, summed over any run of times
  double* own;              // TIES=EFRON: per time a' = sum_f h (1 - f), B' (p), the mean of xbar_f (p)
};

// Doubles of a block for stratum terms of up to `capacity` event times.
double stratum_terms_doubles(const StatisticsRequest& request, int32_t capacity, bool from_start);
// Points `terms` into `block`.
void place_stratum_terms(const StatisticsRequest& request, int32_t capacity, bool from_start, double* block,
                         StratumTerms* terms);

// The terms of the stratum whose `times` summaries are `summaries`
// (ascending; they must stay in place while its observations are computed).
void prepare_stratum_terms(const StatisticsRequest& request, const double* summaries, int32_t times,
                           StratumTerms* terms);

struct ObservationAtTime {
  const double* x;  // centred design row
  double risk;
  double time;
  double entry;     // below every event time without entry times
  bool event;
  bool in_fit;      // false: only the survival family is computed
};

// The values, each left missing when it cannot be formed. `score` and
// `schoenfeld` hold p values each and are written only when scores are
// asked for.
struct ObservationValues {
  double martingale;
  double deviance;
  double survival;
  double log_survival;
  double log_log_survival;
  double at_risk;      // the number at risk at the last event time of the interval
  double* score;
  double* schoenfeld;  // missing for a censored observation
};

// `work` holds p + 2 doubles.
void compute_observation_values(const StatisticsRequest& request, const StratumTerms& terms,
                                const ObservationAtTime& obs, ObservationValues* out, double* work);
