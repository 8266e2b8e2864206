// The posterior covariance (PostCov) and correlation (PostCorr) matrices of
// every sampled parameter, from one more pass over the sample.
#pragma once

#include "bayes/report/posterior_report.h"
#include "mcmc/posterior_sample_reader.h"

struct StepLedger;
struct StepSettings;
struct OutputSetup;

// `row` is the reader's row (n + 1 doubles).
void write_posterior_covariance(StepLedger* ledger, StepSettings* settings, OutputSetup* output,
                                const PosteriorSampleSource& source, PosteriorSampleReader& reader, double* row);
// PostCov and PostCorr (as STATISTICS= asks) of the packed covariance `a`
// of n parameters named `names`: the correlations are formed in `a`. Every
// element is missing when the covariance was not `computed`.
void write_posterior_matrices(StepLedger* ledger, StepSettings* settings, OutputSetup* output, double* a, int32_t n,
                              const ColumnNameRef* names, bool computed);
