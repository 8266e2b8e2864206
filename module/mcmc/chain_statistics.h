// The statistic routines that summarize_mcmc_parameter runs, in its order.
// Each takes the chain (n non-missing draws), scratch of n doubles where it
// needs one and its own sub-record, checks the sub-record's `on` byte itself
// and returns a status the driver folds into its maximum.
#pragma once

#include <cstdint>

#include "mcmc/mcmc_summary.h"

// Mean, variance and standard deviation. Returns 0.
int32_t compute_chain_mean_sd(const double* draws, int32_t n, MeanSdResult* result);
// The percentiles and equal-tail intervals; work ends up holding a
// permutation of the draws. Returns 0.
int32_t compute_chain_percentiles(const double* draws, int32_t n, double* work, PercentileResult* result);
// The interpolation weight of the probability under a percentile definition
// (1 to 5), with the 0-based positions of the two order statistics it
// combines.
double interpolate_percentile(int32_t definition, double n, double probability, double* lower_position,
                              double* upper_position);
// HPD intervals from work, which holds the draws in some order and is
// sorted on return. Returns 0, or 4 when the sort fails (943/5957).
int32_t compute_hpd_intervals(const double* draws, int32_t n, double* work, HpdResult* result);

// Autocovariances of lags 0..k. With a mean slot the series is centred in
// place first (its mean stored there); without one it is taken as centred.
// A lag whose pairs hold a missing value divides by the usable pairs, else
// by n. Returns the number of non-missing values, or 0 when the lag-0
// autocovariance is missing.
int32_t compute_lag_autocovariances(double* series, int32_t n, int32_t k, double* mean, double* autocovariances,
                                    int32_t* pair_counts);
// Autocorrelations r_0..r_k and, when std_errors is given, their Bartlett
// standard errors. Returns 0, -10 (no usable values) or -12 (lag-0
// autocovariance below 1.491668147e-154).
int32_t compute_lag_autocorrelations(double* series, int32_t n, int32_t k, double* mean, double* autocovariances,
                                     int32_t* pair_counts, double* autocorrelations, double* std_errors);
int32_t compute_chain_autocorrelations(const double* draws, int32_t n, double* scratch, AutocorrResult* result);
// n / (1 + 2 sum of r_k up to the first lag whose |r_k| falls below
// min(2 se_k, 0.01)). Returns 0, or 4 when no lag qualifies (943/5915).
int32_t compute_effective_sample_size(const double* draws, int32_t n, double* scratch, EssResult* result,
                                      const MeanSdResult* mean_sd);
// sqrt(variance / ESS), the ESS computed for the moment when it is off.
int32_t compute_mc_standard_error(const double* draws, int32_t n, double* scratch, McseResult* result,
                                  const MeanSdResult* mean_sd, EssResult* ess);

// Heidelberger-Welch: Cramer-von Mises stationarity test after discarding
// 0, 10, ..., 40 percent of the chain, then the half-width test. Returns 0
// or 4.
int32_t test_heidelberger_welch(const double* draws, int32_t n, double* work, double* work2, double* work3,
                                HeidelbergerResult* result, McmcWarningFlags* flags);
// Geweke's z of the means of a first and a last segment. Returns 0, 4 or
// 3000 (fractions out of range).
int32_t test_geweke(const double* draws, int32_t n, double* work, GewekeResult* result, McmcWarningFlags* flags);
// out_j = v_1 + ... + v_j for j = 1..m; nothing when m < 2.
void compute_cumulative_sums(const double* values, double* out, int32_t m);

// The request of compute_cvm_pvalue, zero-filled by the caller.
struct CvmRequest {
  int32_t mode;        // 1: distribution function
  double statistic;
  double probability;  // out
  double tolerance;    // raised to at least 1e-12 and written back
};
// The limiting distribution function of the Cramer-von Mises statistic
// (Anderson and Darling's series). Returns 0, or 1 for a negative statistic,
// another mode, or a series that does not converge.
int32_t compute_cvm_pvalue(CvmRequest* request);

// Raftery-Lewis run-length diagnostic. Returns 0 or 4.
int32_t compute_raftery_lewis(const double* draws, int32_t n, double* scratch, RafteryResult* result);
// Gelman-Rubin potential scale reduction from the per-chain sums the caller
// filled in. Returns 0 or 4.
int32_t compute_gelman_rubin(GelmanResult* result);
