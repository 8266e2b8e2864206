// The posterior covariance (PostCov) and correlation (PostCorr) matrices of
// every sampled parameter, from one more pass over the sample.
#pragma once

#include "bayes/report/posterior_report.h"
#include "mcmc/posterior_sample_reader.h"

// `row` is the reader's row (n + 1 doubles).
void write_posterior_covariance(ProcedureState* state, const PosteriorSampleSource& source,
                                PosteriorSampleReader& reader, double* row);
