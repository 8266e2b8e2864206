// What every Bayesian model's posterior BASELINE curves share: the kept
// draws read back from the sample, the summary of one quantity over them
// (mean, standard deviation, equal-tail and HPD limits at BASELINE's
// ALPHA=), and the OUTSAMPLE= rows of a curve's draws.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "mcmc/posterior_sample_reader.h"

struct McmcSummary;

// Every kept draw's parameters, `width` per draw, and its iteration: the
// draw's values of the sample's columns (`where`) placed at their columns
// (`where.columns`, or in order), the others `defaults`; a draw the sample
// does not hold keeps the defaults and a missing iteration. False when the
// group's arrays could not be had.
struct CurveDraws {
  int32_t kept;
  int32_t width;
  double* values;        // kept x width
  double* iterations;    // kept
  const double* draw(int32_t r) const { return values + static_cast<int64_t>(r) * width; }
};
bool read_curve_draws(StepLedger* ledger, OutputSetup* output, const PosteriorCoefficients& where, int32_t width,
                      const double* defaults, CurveDraws* out);

// The summary a curve's statistics come from, over the kept draws.
class CurveSummary {
 public:
  CurveSummary(StepLedger* ledger, StepSettings* settings, int32_t kept);
  ~CurveSummary();
  CurveSummary(const CurveSummary&) = delete;
  CurveSummary& operator=(const CurveSummary&) = delete;
  // False when the summary could not be made (code 116 raised).
  bool ready() const { return summary_ != nullptr; }

  // The draws' linear predictors (the summary's draws, filled by the
  // caller) into XBETA and STDXBETA of `row`.
  double* draws();
  void summarize_linear_predictor(double* row);
  // The curve's cumulative hazard at each draw (missing where it cannot be
  // had) into the cumulative-hazard statistics of `row`, then e^-H into
  // the survival statistics.
  void summarize_curve(const double* hazards, double* row);
  // OUTSAMPLE=: one row per draw of the curve's `hazards`.
  void write_draws(const CurveDraws& draws, const double* hazards, double stratum, double set);

 private:
  void summarize_into(double* row, int32_t mean, int32_t sd, int32_t lower, int32_t upper, int32_t hpd_lower,
                      int32_t hpd_upper);

  StepLedger* ledger_;
  StepSettings* settings_;
  int32_t kept_;
  McmcSummary* summary_ = nullptr;
};
