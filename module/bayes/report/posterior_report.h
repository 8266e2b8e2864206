// The reporting of a Bayesian analysis after sampling, for every model that
// keeps its draws in a published posterior sample (the Cox model, and the
// piecewise, spline and frailty models as they come): the posterior summary
// and diagnostic tables, the posterior covariance and correlation, the
// diagnostic plots of the draws. Each entry reads the draws through a
// PosteriorSampleSource, so that a model states only where its sample is,
// how its parameters are named and which of them are reported.
#pragma once

#include <cstdint>

#include "design/description/design_copies.h"
#include "frontend/ground/procedure_state.h"

struct McmcSummary;

struct PosteriorSampleSource {
  const char* data_name;           // the published sample's data name
  int32_t iteration_column;        // 1-based variable number of Iteration
  int32_t parameter_count;         // n
  const int32_t* parameter_columns;  // n 1-based variable numbers; null: the parameters follow Iteration
  const ColumnNameRef* names;      // n names, in sampling order
  const char* mask;                // n characters, '0' leaves a parameter out of the tables and
                                   // plots (it keeps its row of PostCov and PostCorr); null: none
  int32_t kept;                    // kept draws of the first chain: the rows summarised
  // The Gelman-Rubin inputs: per chain (chain-major, chains x n) the sums
  // and the sums of squares of `draws_per_chain` draws.
  int32_t chain_count;
  int32_t draws_per_chain;
  const double* chain_sums;
  const double* chain_sums_of_squares;
  // Where the reported parameters' statistics come from: null, the chain
  // library over the sample; else a model's own statistics of its draws
  // (the frailty model's, from the host's posterior statistics).
  const struct PosteriorStatisticsFeed* feed;
};

// A model's own statistics of its draws. `fill` writes the summary's
// results of the k-th reported parameter (k from 0, in sampling order) and
// returns their status; `covariance` gives the packed posterior covariance
// of the reported parameters (divisor: the draws), or null when it cannot
// be had.
struct PosteriorStatisticsFeed {
  int32_t (*fill)(void* context, int32_t k, McmcSummary* summary);
  const double* (*covariance)(void* context);
  void* context;
};

// The tables that STATISTICS= and DIAGNOSTICS= ask for, in the output
// groups "Stats" and "Diagnostics". Returns 0, or the summary request's
// status when it was refused (nothing is written then). A statistic's
// status raises the completion code.
int32_t write_posterior_tables(ProcedureState* state, const PosteriorSampleSource& source);

// The summary request that every reader of posterior draws shares: the
// mean, standard deviation, percentiles and intervals that the tables,
// HAZARDRATIO and BASELINE need, and the diagnostics the BAYES statement
// asks for.
int32_t create_posterior_summary(StepSettings* settings, InferenceResults* inference, OutputSetup* output, int32_t kept,
                                 McmcSummary** summary);
