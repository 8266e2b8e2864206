// The host's posterior statistics ("kqbstat"), loaded by name through the
// kernel services: the posterior summaries, intervals, covariance and
// convergence diagnostics of the draws a block sampler stored
// (block_sampler.h), one result record per column that is not excluded
// (flag kSamplerColumnExcluded), in column order.
//
// The statistics of one column's chain are the caller's own: the create
// request hands the service the caller's chain-summary routine, which the
// service calls once per included column with that column's draws and
// what was asked for. So every analysis of the caller summarises its draws
// with the same routine, and the service does the rest: it reads the
// stored rows, picks each column's draws out of them, keeps the result
// records and forms the posterior covariance of the included columns.
//
// Use: create over the sampler's output; begin; the requests (summaries,
// diagnostics, the Geweke, Raftery-Lewis and Heidelberger-Welch
// switches); then result(k) for each included column k (the first call
// summarises every column); covariance; destroy. Everything runs on the
// caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_sampler.h"
#include "host_status.h"

struct SummaryInstance;
struct ParameterSummary;

// What the summaries request asks for: percentiles and interval alphas
// (ascending, as fractions) and three switches.
struct SummaryOptions {
  int32_t word0;
  int32_t percentile_count;     // 4
  int32_t alpha_count;          // 8
  int32_t pad12;
  const double* percentiles;    // 16
  const double* alphas;         // 24
  uint8_t equal_tail;           // 32: the equal-tail intervals of every alpha
  uint8_t hpd;                  // 33: the HPD intervals of every alpha
  uint8_t mean_sd;              // 34: the mean and standard deviation
  uint8_t pad35[5];
};
static_assert(sizeof(SummaryOptions) == 40);
static_assert(offsetof(SummaryOptions, percentiles) == 16);
static_assert(offsetof(SummaryOptions, equal_tail) == 32);

// What the diagnostics request asks for: the autocorrelations at the lags
// listed, the effective sample size and the Monte Carlo standard error.
// Words 4 and 8 hold 50 and 250, which the service hands on unread.
struct DiagnosticOptions {
  int32_t lag_count;            // 0
  int32_t fifty;                // 4
  int32_t two_hundred_fifty;    // 8
  int32_t pad12;
  const int32_t* lags;          // 16: ascending
  uint8_t ess;                  // 24
  uint8_t mcse;                 // 25
  uint8_t pad26[6];
};
static_assert(sizeof(DiagnosticOptions) == 32);
static_assert(offsetof(DiagnosticOptions, lags) == 16);
static_assert(offsetof(DiagnosticOptions, ess) == 24);

// The intervals of one column: the percentile values and, per alpha in
// list order, the equal-tail and the HPD pair (lower, upper).
struct IntervalSummary {
  void* word0;
  int64_t percentile_count;     // 8
  double* equal_tail;           // 16: 2 per alpha
  double* hpd;                  // 24: 2 per alpha
  double* percentiles;          // 32
};
static_assert(offsetof(IntervalSummary, equal_tail) == 16);
static_assert(offsetof(IntervalSummary, percentiles) == 32);

struct RafteryLewisSummary {
  double outcome;               // 0: 0 computed, 1 the chain is shorter than the minimum
  double burn_in;               // 8
  double total;                 // 16
  double minimum;               // 24
  double dependence_factor;     // 32
};
static_assert(sizeof(RafteryLewisSummary) == 40);

struct HeidelbergerWelchSummary {
  int32_t stationarity;         // 0: 1 passed, 0 failed, -1 not performed
  int32_t pad4;
  double discarded;             // 8
  double cvm_statistic;         // 16
  double cvm_cdf;               // 24
  double cvm_p_value;           // 32
  int32_t halfwidth_test;       // 40: 1 passed, 0 failed, -1 not performed
  int32_t pad44;
  double relative_halfwidth;    // 48
  double halfwidth;             // 56
  double mean;                  // 64
};
static_assert(sizeof(HeidelbergerWelchSummary) == 72);
static_assert(offsetof(HeidelbergerWelchSummary, cvm_p_value) == 32);
static_assert(offsetof(HeidelbergerWelchSummary, halfwidth_test) == 40);

// The results of one included column. Every part the requests did not ask
// for holds missing values; the arrays live until the instance is
// destroyed.
struct ParameterSummary {
  const SamplerColumn* column;  // 0
  double mean;                  // 8
  double sd;                    // 16
  IntervalSummary* intervals;   // 24
  double* ess;                  // 32: effective sample size, correlation time, efficiency
  double* mcse;                 // 40: Monte Carlo standard error, standard deviation, their ratio
  double* geweke;               // 48: z, p-value
  RafteryLewisSummary* raftery; // 56
  HeidelbergerWelchSummary* heidelberger;  // 64
  double* autocorrelations;     // 72: one per lag
  int32_t status;               // 80: the chain-summary routine's status
  int32_t pad84;
};
static_assert(offsetof(ParameterSummary, mean) == 8);
static_assert(offsetof(ParameterSummary, intervals) == 24);
static_assert(offsetof(ParameterSummary, autocorrelations) == 72);

// What the chain-summary routine is asked: the requests as given (null when
// not made) and the three switches.
struct ChainSummaryRequest {
  const SummaryOptions* summaries;
  const DiagnosticOptions* diagnostics;
  uint8_t geweke;
  uint8_t raftery;
  uint8_t heidelberger;
  uint8_t pad[5];
};

// The caller's routine: summarises `count` draws into `summary`, whose
// parts the service has sized for the request (every value missing); 0,
// or a status the service keeps in the summary.
using SummarizeChainFn = int32_t (*)(void* context, const double* draws, int64_t count,
                                     const ChainSummaryRequest* request, ParameterSummary* summary);

// The create request: 1, 1, the sampler's output, then the caller's
// chain-summary routine and its context.
struct StatisticsCreateRequest {
  int32_t one;
  int32_t one_again;
  SamplerOutput* output;
  SummarizeChainFn summarize;
  void* context;
};
static_assert(offsetof(StatisticsCreateRequest, output) == 8);

// Query code: the number of autocorrelation lags reported (int32).
inline constexpr int32_t kStatisticsQueryLags = 3;
// Covariance requests.
inline constexpr int64_t kCovarianceGet = 0;
inline constexpr int64_t kCovarianceRelease = 1;

struct SummaryOperations {
  HostStatus (*query)(SummaryInstance* instance, int32_t code, int32_t* out, int64_t zero);  // 0
  // The result of included column k, or null when k is not one (or the
  // draws could not be read or summarised).
  const ParameterSummary* (*result)(SummaryInstance* instance, int64_t k);                  // 8
  void (*destroy)(SummaryInstance** instance);                                              // 16
  void* word24;
  HostStatus (*begin)(SummaryInstance* instance);                                           // 32
  HostStatus (*diagnostics)(SummaryInstance* instance, const DiagnosticOptions* options);   // 40
  HostStatus (*summaries)(SummaryInstance* instance, const SummaryOptions* options);        // 48
  HostStatus (*geweke)(SummaryInstance* instance, int64_t zero);                            // 56
  HostStatus (*raftery)(SummaryInstance* instance, int64_t zero);                           // 64
  HostStatus (*heidelberger)(SummaryInstance* instance, int64_t zero);                      // 72
  // kCovarianceGet: the packed lower triangle of the included columns'
  // posterior covariance (divisor: the draws), or null; kCovarianceRelease
  // lets it go.
  double* (*covariance)(SummaryInstance* instance, int64_t request);                        // 80
};
static_assert(offsetof(SummaryOperations, result) == 8);
static_assert(offsetof(SummaryOperations, destroy) == 16);
static_assert(offsetof(SummaryOperations, begin) == 32);
static_assert(offsetof(SummaryOperations, covariance) == 80);

struct SummaryInstance {
  void* word0;
  void* word1;
  const SummaryOperations* operations;  // 16
};
static_assert(offsetof(SummaryInstance, operations) == 16);

struct StatisticsExtension {
  void* word0;
  void* word1;
  void (*release)(StatisticsExtension* extension);
  void* words3to9[7];
  SummaryInstance* (*create)(StatisticsExtension* extension, const StatisticsCreateRequest* request, int64_t zero);
};
static_assert(offsetof(StatisticsExtension, release) == 16);
static_assert(offsetof(StatisticsExtension, create) == 80);
