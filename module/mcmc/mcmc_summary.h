// The summary half of the MCMC library: posterior summaries, intervals and
// convergence diagnostics of one parameter's chain at a time.
//
// A caller states once what it wants (McmcSummaryRequest); zmcmssc checks
// the request, fills in the library defaults and builds one McmcSummary with
// a host pool of its own, sized for chains of n draws. For each parameter
// the caller writes the n draws and the name into the record and calls
// summarize_mcmc_parameter, which runs every requested statistic in a fixed
// order and leaves the results in the sub-records. release_mcmc_summary ends
// the record. A result that cannot be computed is the missing value of kind
// 0xD1, and every result starts out missing.
#pragma once

#include <cstdint>

#include "host_pool.h"
#include "uncomputable_value.h"

// The value of a statistic that cannot be computed.
inline double mcmc_missing() { return make_missing_value(kMissingKindUncomputable); }

// The current parameter's name, owned by the caller; a length of 0
// suppresses the messages that name the parameter.
struct McmcParameterName {
  const char* text;
  int32_t length;
};

// Once-only message state, zero at creation.
struct McmcWarningFlags {
  int32_t quiet;            // 1: the spectral estimator writes no message of its own
  int32_t geweke_short;     // a Geweke segment held too few draws
  int32_t raftery_notes;    // notes 943/5959 written
  int32_t chain_short;      // too short for the spectral diagnostics
  int32_t fit_failed;       // the spectral fit failed
  int32_t estimate_failed;  // cleared for every parameter
  int32_t has_missing;      // the series held missing values; cleared for every parameter
};

struct MeanSdResult {
  McmcParameterName* name;
  uint8_t on;
  double mean;
  double variance;
  double sd;
};

struct PercentileResult {
  McmcParameterName* name;
  uint8_t on;
  double* alphas;              // equal-tail alphas, ascending and distinct
  double* probabilities;       // percentile probabilities, ascending and distinct
  int32_t probability_count;   // QLEN
  int32_t alpha_count;         // EQT_LEN
  int32_t definition;          // 1 to 5
  double* percentiles;         // QLEN
  double* intervals;           // lower and upper end per alpha
  double* tail_probabilities;  // alpha/2 and 1 - alpha/2 per alpha
  // Work, m = QLEN + 2 EQT_LEN entries each.
  double* request_probabilities;
  uint8_t* request_kinds;
  double* weights;
  double* lower_positions;
  double* upper_positions;
  double* lower_values;
  double* upper_values;
};

struct HpdResult {
  McmcParameterName* name;
  uint8_t on;
  double* alphas;  // ascending and distinct
  int32_t alpha_count;
  double* intervals;  // lower and upper end per alpha
  // Work of W = max(1, largest ceil(alpha n)) candidate windows.
  double* window_lows;
  double* window_highs;
  double* window_widths;
  int32_t window_capacity;  // W
};

struct AutocorrResult {
  McmcParameterName* name;
  uint8_t on;
  int32_t max_lag;  // K
  int32_t lag_count;
  int32_t* lags;  // ascending and distinct
  double* values;  // one per requested lag
  double* autocovariances;  // K + 1 entries each, lags 0..K
  int32_t* pair_counts;
  double* autocorrelations;
  double* std_errors;
};

struct EssResult {
  McmcParameterName* name;
  uint8_t on;
  int32_t min_ess;
  int32_t max_lag;  // K, the lag limit of the sum
  int32_t ess_ok;
  double ess;
  double correlation_time;
  double efficiency;
  double mean;
  double variance;
  double* autocovariances;  // K + 1 entries each
  int32_t* pair_counts;
  double* autocorrelations;
  double* std_errors;
};

struct McseResult {
  McmcParameterName* name;
  uint8_t on;
  double mcse;
  double sd;
  double mcse_ratio;
};

struct HeidelbergerResult {
  McmcParameterName* name;
  uint8_t on;
  double stationarity_alpha;
  double halfwidth_epsilon;
  double halfwidth_alpha;
  int32_t stationarity_result;  // 1 passed, 0 failed or not computable, -1 not requested
  double discarded;
  double cvm_statistic;
  double cvm_cdf;
  double cvm_p_value;
  int32_t halfwidth_result;  // 1 passed, 0 failed or not computable, -1 not run
  double relative_halfwidth;
  double halfwidth;
  double mean;
  double* start_points;
  int32_t start_count;
};

struct GewekeResult {
  McmcParameterName* name;
  uint8_t on;
  double alpha;
  double frac1;
  double frac2;
  int32_t passed;
  double z;
  double p_value;
  double* segment;          // J doubles: the segment copy
  double* segment_scratch;  // J doubles: the spectral estimator's work
  int32_t segment_starts[2];
  int32_t segment_ends[2];
  double segment_means[2];
  double mean_variances[2];
};

struct RafteryResult {
  McmcParameterName* name;
  uint8_t on;
  double quantile;
  double accuracy;
  double probability;
  double epsilon;
  double outcome;  // 0 computed, 1 chain shorter than Nmin, 2 sort failed, 4 no transitions
  int32_t long_enough;
  double burn_in;
  double total;
  double n_min;
  double dependence_factor;
};

// The Gelman-Rubin inputs are filled by the caller before each parameter;
// the library never reads the chains themselves for this diagnostic.
struct GelmanResult {
  McmcParameterName* name;
  uint8_t on;
  int32_t draws_per_chain;  // n
  int32_t chain_count;      // m
  double* chain_sums;              // m sums, replaced by the chain means
  double* chain_sums_of_squares;   // m sums of squares, replaced by the chain variances
  double alpha;
  double psrf_raw;
  double psrf;
  double psrf_upper;
};

struct McmcSummary {
  HostPool* pool;
  McmcParameterName* name;
  McmcWarningFlags* warnings;
  double* draws;
  int32_t in_use;
  int32_t allocated;
  double* work;
  double* work2;
  double* work3;
  MeanSdResult* mean_sd;
  PercentileResult* percentiles;
  HpdResult* hpd;
  AutocorrResult* autocorr;
  EssResult* ess;
  McseResult* mcse;
  GewekeResult* geweke;
  HeidelbergerResult* heidelberger;
  RafteryResult* raftery;
  GelmanResult* gelman;
  uint8_t drop_missing;
};

// What a caller wants computed and with which settings. Switches are
// nonzero to request a statistic; a missing double (is_missing) asks
// for the library's default. Given lists are sorted in place, repeated
// values dropped.
struct McmcSummaryRequest {
  int32_t mean_sd;
  int32_t mcse;
  int32_t autocorrelations;
  int32_t ess_max_lag;  // 0: 500 when n > 500, else n - 1
  int32_t* ac_lags;
  int32_t ac_len;
  int32_t percentiles;
  double* perc;
  int32_t qlen;
  double* eqt_alpha;
  int32_t eqt_len;
  int32_t percentile_definition;  // 1 to 5; anything else is 5
  int32_t hpd;
  double* hpd_alpha;
  int32_t hpd_len;
  int32_t ess;
  int32_t min_ess;  // 0 becomes 1000
  int32_t geweke;
  double geweke_alpha;  // default 0.05
  double geweke_frac1;  // default 0.1
  double geweke_frac2;  // default 0.5
  int32_t heidelberger;
  double stationarity_alpha;  // default 0.05
  double halfwidth_epsilon;   // default 0.1
  double halfwidth_alpha;     // default 0.05
  int32_t raftery;
  double raftery_quantile;     // default 0.025
  double raftery_accuracy;     // default 0.005
  double raftery_probability;  // default 0.95
  double raftery_epsilon;      // default 0.001
  int32_t gelman;
};

// A request with every switch off, no lists and every setting at its
// default.
McmcSummaryRequest default_mcmc_summary_request();

enum McmcStatus : int32_t {
  kMcmcOk = 0,
  kMcmcWarning = 4,
  kMcmcListMismatch = 1012,
  kMcmcNoMemory = 1016,
  kMcmcSettingOutOfRange = 3000,
};

// Builds the record for chains of n draws into *slot (which must be empty),
// copying draws in when given. Returns an McmcStatus: 1012 for a list
// inconsistent with its count or a negative MINESS, 3000 for a setting out
// of range, 1016 when memory cannot be had; on 3000 from a setting checked
// after the pool was made, the partial record stays in the slot for
// release_mcmc_summary.
int32_t zmcmssc(McmcSummary** slot, const double* draws, int32_t n, McmcSummaryRequest* request);
// Summarises the draws now in the record: the largest status of the
// statistics, 4 when no draw is usable.
int32_t summarize_mcmc_parameter(McmcSummary* summary);
// Destroys the record's pool with everything in it; nothing for null.
void release_mcmc_summary(McmcSummary* summary);
// Sorts the list ascending (Shell's method) and drops repeated values; the
// count is updated (a count below 2 becomes 1).
void sort_unique_request_values(double* values, int32_t* count);
