// The ten posterior tables of every Bayesian analysis, defined once per
// reporting pass: the summaries (PostSumInt, PostSummaries, PostIntervals)
// and the diagnostics (Gelman, Geweke, Raftery, Heidelberger, AutoCorr,
// ESS, MCSE). Each table's statistic columns are bound to the result fields
// of the pass's McmcSummary, so that a row emitted after a parameter is
// summarised shows that parameter's results; the Parameter column reads
// `label`, PostIntervals' columns read `interval_row`.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "host_object.h"
#include "mcmc/mcmc_summary.h"

enum PosteriorTable : int32_t {
  kTablePostSumInt = 0,
  kTablePostSummaries,
  kTablePostIntervals,
  kTableGelman,
  kTableGeweke,
  kTableRaftery,
  kTableHeidelberger,
  kTableAutoCorr,
  kTableEss,
  kTableMcse,
  kPosteriorTableCount,
};

struct PosteriorTables {
  McmcSummary* summary;
  char* label;                 // `label_width` characters: the parameter's name, blank-padded
  int32_t label_width;
  int32_t kept;                // the N column
  double interval_row[5];      // alpha, equal-tail lower and upper, HPD lower and upper
  HostObject* objects[kPosteriorTableCount];  // null: not requested
};

// Creates the pass's summary and defines the requested tables. The
// Parameter columns are as wide as the longest parameter name (at least 8),
// or as the longest frailty name when that is longer, but Gelman's (the
// frailty model has no Gelman chains). Returns 0, or the summary
// request's status (nothing defined then).
int32_t define_diagnostic_objects(StepLedger* ledger, StepSettings* settings, InferenceResults* inference,
                                  OutputSetup* output, PosteriorTables* tables, int32_t kept, int32_t name_width,
                                  int32_t frailty_name_width);
