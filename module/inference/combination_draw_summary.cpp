/*
 * Prepares the chain library's summary record for draws of a linear combination, and exponentiates
 * single draws so that one without a finite result becomes the library's missing value.
 */
#include "inference/combination_draw_summary.h"

#include <cmath>

#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/completion_code.h"
#include "mcmc/mcmc_summary.h"

namespace {

// The logarithm of the largest double: exp overflows at and above it.
constexpr double kLargestExpArgument = 709.782712893384;

}  // namespace

McmcSummary* make_combination_summary(StepLedger* ledger, StepSettings* settings, double alpha, int32_t kept) {
  const BayesSettings* bayes = settings->bayes;
  McmcSummaryRequest request = default_mcmc_summary_request();
  // The library copies the alpha into its record.
  request.mean_sd = 1;
  request.percentiles = 1;
  request.perc = bayes->percentile_count > 0 ? bayes->percentiles : nullptr;
  request.qlen = bayes->percentile_count;
  request.eqt_alpha = &alpha;
  request.eqt_len = 1;
  request.hpd = 1;
  request.hpd_alpha = &alpha;
  request.hpd_len = 1;
  McmcSummary* summary = nullptr;
  if (zmcmssc(&summary, nullptr, kept, &request) != 0) {
    release_mcmc_summary(summary);
    raise_completion_code(ledger, kCodeGroupMemory);
    return nullptr;
  }
  // The caller now owns the record and must release it; on failure it was released above.
  return summary;
}

// A combination of 800 gives missing, while -800 underflows to 0 and stays a valid draw.
double exp_of_draw(double combination) {
  return !std::isnan(combination) && combination < kLargestExpArgument ? std::exp(combination) : mcmc_missing();
}
