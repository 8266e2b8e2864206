// The BASELINE curves of a Bayesian model: the model keeps, from each
// stratum's observations in the fit, its draws of the cumulative baseline
// hazard at the stratum's event times; the BASELINE writer then asks, for
// every covariate set and stratum, for the posterior summaries of the
// curve at each event time, and writes them through the same covariate
// sets, TIMELIST= times, strata, plots and OUT= rows as the fitted curves.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "numeric/row_sum_tree.h"
#include "survival/event_time_summaries.h"

// One stratum's observations in the fit, as the output pass loads them,
// with the work that summarize_event_times needs.
struct StratumFitObservations {
  const StratumObservation* observations;
  const double* rows;           // centred design rows, p each
  int32_t p;
  const int32_t* by_time;       // the observations in the fit (indices among all of the stratum's), descending time
  const int32_t* by_entry;      // the same in descending entry time; null without entry times
  int32_t count;                // observations in the fit
  const double* beta;           // the coefficients the observations' risks were computed at
  double* summaries;            // room for every event time's summary
  double* sums;                 // p + 2 doubles
  RowSumTree* risk_sets;
};

class PosteriorCurves {
 public:
  // Called once per stratum in the strata list's order (index from 0);
  // false when the stratum's draws cannot be kept (the message written).
  virtual bool take_stratum(int32_t index, const StratumFitObservations& stratum) = 0;
  virtual int32_t time_count(int32_t index) const = 0;
  virtual double time(int32_t index, int32_t k) const = 0;
  // A covariate set of the stratum: x the design row, then the OFFSET value;
  // `means` the stratum's centring values (the same layout). Writes XBETA
  // and STDXBETA into `row`.
  virtual void start(int32_t index, const double* x, const double* means, double* row) = 0;
  // The curve's statistics at the k-th event time into `row`.
  virtual void fill(int32_t k, double* row) = 0;
  // OUTSAMPLE=: one row per draw of the curve last filled, at the time the
  // BASELINE row holds, with the stratum's and the covariate set's numbers
  // (missing without STRATA or COVARIATES=).
  virtual void write_draws(double stratum, double set) = 0;

 protected:
  ~PosteriorCurves() = default;
};

// The BASELINE output of the BY group from the model's posterior curves.
void run_posterior_baseline(ProcedureState* state, PosteriorCurves* curves);
