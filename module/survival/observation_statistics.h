// The OUTPUT statistics of one observation at its own time, from the
// event-time summaries of its stratum (survival/event_time_summaries.h).
//
// For observation i with centred row x, risk factor r (capped as the fit
// capped it), exit time t, entry time e and event indicator delta, the walk
// over the event times t_k <= t adds dL_k = d_k / S0_k to
//   H_all  (from time 0; the survival family uses it, or the product-limit
//          or tie-corrected column of the last time reached), and
//   H      (over the risk interval e < t_k <= t; the residuals use it).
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
#pragma once

#include <cstdint>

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

struct ObservationAtTime {
  const double* x;  // centred design row
  double risk;
  double time;
  double entry;     // below every event time without entry times
  bool event;
  bool in_fit;      // false: only the survival family is computed
};

// The values, each left missing when it cannot be formed. `score` and
// `schoenfeld` hold p values each.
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

// `summaries` holds `times` records in ascending time; `difference` is work
// of p doubles.
void compute_observation_values(const StatisticsRequest& request, const double* summaries, int32_t times,
                                const ObservationAtTime& obs, ObservationValues* out, double* difference);
