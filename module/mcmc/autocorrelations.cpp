// Autocorrelations, effective sample size and Monte Carlo standard error.
//
// The lag-h autocovariance is c_h = (1/n) sum_t (x_t - m)(x_(t+h) - m),
// r_h = c_h / c_0, with Bartlett's standard errors
// se_h = sqrt((1 + 2 sum_(j<h) r_j^2) / n). The ESS sums the
// autocorrelations up to the first lag that is indistinguishable from 0:
// ESS = n / (1 + 2 (r_1 + ... + r_(k-1))), k the first lag with
// |r_k| < min(2 se_k, 0.01).
#include <algorithm>
#include <cmath>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_messages.h"
#include "numeric/vector_kernels.h"
#include "uncomputable_value.h"

namespace {

// A lag-0 autocovariance below this makes compute_lag_autocorrelations stop with -12 before any
// lag is divided by it.
constexpr double kSmallestVariance = 1.491668147e-154;
constexpr double kRatioCeiling = 1.3407807929942596e154;
constexpr double kConstantChain = 1.110223024625157e-16;
constexpr double kZeroSum = 1.110223024625157e-13;
// The smaller of this and 2 se_h decides the cutoff. At lag 1, n = 10000 gives 2 se_1 = 0.02, so
// 0.01 applies; n = 1000000 gives 0.002, which applies instead.
constexpr double kCutoffCeiling = 0.01;

// c_h / c_0 without overflow: a quotient beyond the ceiling is cut to it.
double guarded_ratio(double ch, double c0) {
  // The quotient can overflow only when |c0| is below 1, and the test multiplies by c0 rather than
  // dividing, so it cannot overflow itself. A c0 of 0 also lands here and gives a missing value.
  if (std::fabs(c0) < 1 && std::fabs(ch) >= std::fabs(c0) * kRatioCeiling) {
    if (c0 == 0) return mcmc_missing();
    if (ch == 0) return 0.0;
    // The product has the sign of the quotient and keeps it even when it underflows to zero.
    return std::copysign(kRatioCeiling, ch * c0);
  }
  return ch / c0;
}

// The spread of the chain: from the mean and sd statistic when it is on,
// else the plain sum of squared deviations (returned as is, for the
// constant-chain test) with the variance beside it.
double chain_spread(const double* draws, int32_t n, EssResult* r, const MeanSdResult* mean_sd) {
  // When this statistic is on, compute_chain_mean_sd must already have filled its record from the
  // same draws. A variance it left missing makes the ESS missing too.
  if (mean_sd->on) {
    r->mean = mean_sd->mean;
    r->variance = mean_sd->variance;
    return mean_sd->variance;
  }
  r->mean = vector_sum(draws, n) / n;
  double a = 0.0;
  for (int32_t t = 0; t < n; ++t) a += (r->mean - draws[t]) * (r->mean - draws[t]);
  // A single draw keeps its undivided sum, which avoids dividing by n - 1 = 0.
  r->variance = is_missing(a) || n < 2 ? a : a / (n - 1);
  return a;
}

}  // namespace

// Centring overwrites series, so a caller that still needs the draws passes a copy. Without a mean
// slot the series is left untouched and only its usable values are counted.
int32_t compute_lag_autocovariances(double* series, int32_t n, int32_t k, double* mean, double* autocovariances,
                                    int32_t* pair_counts) {
  int32_t m = 0;
  if (mean != nullptr) {
    double sum = 0.0;
    for (int32_t t = 0; t < n; ++t) {
      if (is_missing(series[t])) continue;
      sum += series[t];
      ++m;
    }
    if (m < 2) return m;
    *mean = sum / m;
    for (int32_t t = 0; t < n; ++t)
      if (!is_missing(series[t])) series[t] -= *mean;
  } else {
    for (int32_t t = 0; t < n; ++t) m += is_missing(series[t]) ? 0 : 1;
  }
  for (int32_t h = 0; h <= k; ++h) {
    double s = 0.0;
    int32_t used = 0;
    bool skipped = false;
    for (int32_t t = 0; t + h < n; ++t) {
      if (is_missing(series[t]) || is_missing(series[t + h])) {
        skipped = true;
        continue;
      }
      s += series[t] * series[t + h];
      ++used;
    }
    // No pair exists once h reaches n, and missing values can also spoil every pair of a shorter
    // lag.
    if (used == 0) {
      autocovariances[h] = mcmc_missing();
      pair_counts[h] = 0;
    } else {
      // Without missing pairs the divisor stays n at every lag, although only n - h products are
      // summed. For 1, 2, 3, 4 the centred values are -1.5, -0.5, 0.5, 1.5, so c_0 = 5 / 4 = 1.25,
      // c_1 = 1.25 / 4 = 0.3125 and r_1 = 0.25.
      autocovariances[h] = skipped ? s / used : s / n;
      pair_counts[h] = used;
    }
  }
  return is_missing(autocovariances[0]) ? 0 : m;
}

int32_t compute_lag_autocorrelations(double* series, int32_t n, int32_t k, double* mean, double* autocovariances,
                                     int32_t* pair_counts, double* autocorrelations, double* std_errors) {
  if (compute_lag_autocovariances(series, n, k, mean, autocovariances, pair_counts) <= 0) return -10;
  // Lag 0 is stored before the variance test, so a -12 return leaves r_0 = 1 and the higher lags
  // as the caller set them. A -10 return writes no autocorrelation at all.
  autocorrelations[0] = 1.0;
  if (std_errors != nullptr) std_errors[0] = 0.0;
  const double c0 = autocovariances[0];
  if (!is_missing(c0) && c0 < kSmallestVariance) return -12;
  for (int32_t h = 1; h <= k; ++h)
    autocorrelations[h] = is_missing(autocovariances[h]) || is_missing(c0)
                              ? mcmc_missing()
                              : guarded_ratio(autocovariances[h], c0);
  if (std_errors != nullptr && k >= 1) {
    const double root_n = std::sqrt(static_cast<double>(n));
    std_errors[1] = 1 / root_n;
    // a carries 1 + 2 (r_1^2 + ... + r_j^2), so each standard error needs one more term instead of
    // a new sum. With n = 100 and r_1 = 0.5, a becomes 1.5 and se_2 = sqrt(1.5) / 10, about 0.122.
    // A missing r_j adds nothing.
    double a = 1.0;
    for (int32_t j = 1; j < k; ++j) {
      if (!is_missing(autocorrelations[j])) a += 2 * autocorrelations[j] * autocorrelations[j];
      if (!is_missing(autocorrelations[j + 1]))
        std_errors[j + 1] = a > kSmallestVariance ? std::sqrt(a) / root_n : 0.0;
    }
  }
  return 0;
}

int32_t compute_chain_autocorrelations(const double* draws, int32_t n, double* scratch, AutocorrResult* result) {
  if (!result->on || n == 1) {
    std::fill(result->values, result->values + result->lag_count, mcmc_missing());
    return 0;
  }
  std::copy(draws, draws + n, scratch);
  double mean;
  // On failure the autocorrelations keep the missing values stored before
  // each parameter.
  (void)compute_lag_autocorrelations(scratch, n, result->max_lag, &mean, result->autocovariances,
                                     result->pair_counts, result->autocorrelations, result->std_errors);
  for (int32_t i = 0; i < result->lag_count; ++i) {
    const int32_t lag = result->lags[i];
    // The lag is checked first because the autocorrelations are computed only up to max_lag.
    result->values[i] = lag <= result->max_lag ? result->autocorrelations[lag] : mcmc_missing();
  }
  return 0;
}

int32_t compute_effective_sample_size(const double* draws, int32_t n, double* scratch, EssResult* result,
                                      const MeanSdResult* mean_sd) {
  if (!result->on) {
    result->ess = result->correlation_time = result->efficiency = mcmc_missing();
    result->ess_ok = 0;
    return 0;
  }
  const double spread = chain_spread(draws, n, result, mean_sd);
  if (is_missing(spread)) {
    result->ess = result->correlation_time = result->efficiency = mcmc_missing();
    result->ess_ok = 0;
    return 0;
  }
  int32_t status = kMcmcOk;
  // A constant chain counts as one effective draw, which skips the division by its vanishing c_0
  // and gives a correlation time of n.
  if (spread < kConstantChain) {
    result->ess = 1.0;
  } else {
    std::copy(draws, draws + n, scratch);
    // Lag n - 1 is the last one with a pair, so a short chain lowers the limit.
    const int32_t limit = n > result->max_lag ? result->max_lag : n - 1;
    // On failure the autocorrelations stay missing and so does the ESS.
    (void)compute_lag_autocorrelations(scratch, n, limit, &result->mean, result->autocovariances,
                                       result->pair_counts, result->autocorrelations, result->std_errors);
    const double* r = result->autocorrelations;
    // limit + 1 stands for "no lag qualified". The sum below then runs over every lag up to the
    // limit, and the ESS is still reported, with a warning.
    int32_t cut = limit + 1;
    for (int32_t h = 1; h <= limit; ++h) {
      if (!is_missing(r[h]) && std::fabs(r[h]) < std::min(2 * result->std_errors[h], kCutoffCeiling)) {
        cut = h;
        break;
      }
    }
    if (cut == limit + 1) {
      host_write_message(kCatalogueMcmc, kMsgEssLagLimit, limit, result->name->length, result->name->text);
      status = kMcmcWarning;
    }
    double sum = 0.0;
    for (int32_t h = 1; h < cut; ++h) sum += r[h];
    const double d = 1 + 2 * sum;
    // With n = 1000 and r = 0.5, 0.25, 0.005 the cut is lag 3, d = 1 + 2 * 0.75 = 2.5 and the ESS
    // is 400. Negative autocorrelations can bring d close to 0, where n replaces the huge
    // quotient.
    result->ess = std::fabs(d) <= kZeroSum ? n : n / d;
  }
  if (is_missing(result->ess)) {
    result->ess = mcmc_missing();
    result->correlation_time = result->efficiency = mcmc_missing();
    result->ess_ok = 0;
    return status;
  }
  result->correlation_time = n / result->ess;
  result->efficiency = result->ess / n;
  result->ess_ok = result->ess < result->min_ess ? 0 : 1;
  return status;
}

int32_t compute_mc_standard_error(const double* draws, int32_t n, double* scratch, McseResult* result,
                                  const MeanSdResult* mean_sd, EssResult* ess) {
  if (!result->on) {
    result->mcse = result->sd = result->mcse_ratio = mcmc_missing();
    return 0;
  }
  std::copy(draws, draws + n, scratch);
  if (n == 1) {
    result->sd = result->mcse = 0.0;
    result->mcse_ratio = mcmc_missing();
    return 0;
  }
  // A variance already computed for this chain is reused, so the mean and ESS routines must run
  // before this one when they are on. If the reused value is missing, it is computed again from
  // the draws.
  double v = mcmc_missing();
  if (mean_sd->on) {
    v = mean_sd->variance;
  } else if (ess->on) {
    v = ess->variance;
  }
  if (is_missing(v)) {
    const double mean = vector_sum(draws, n) / n;
    double a = 0.0;
    for (int32_t t = 0; t < n; ++t) a += (mean - draws[t]) * (mean - draws[t]);
    v = a / (n - 1);
    if (is_missing(v)) {
      result->mcse = result->sd = result->mcse_ratio = mcmc_missing();
      return 0;
    }
  }
  if (!ess->on) {
    // The effective size for the moment; its status is dropped (its
    // message may still appear).
    ess->on = 1;
    // The borrowed record needs a name because the lag-limit warning prints it. Its on byte is
    // reset afterwards, but the results stay in the record.
    ess->name = result->name;
    (void)compute_effective_sample_size(draws, n, scratch, ess, mean_sd);
    ess->on = 0;
  }
  if (v < 0) {
    result->mcse = result->sd = 0.0;
    result->mcse_ratio = mcmc_missing();
    return 0;
  }
  // A negative d gives a negative ESS, which has no square root here. With v = 4 and an ESS of
  // 400, the error is 0.1, sd is 2 and the ratio is 0.05, which is 1 / sqrt(ESS).
  result->mcse = is_missing(ess->ess) || ess->ess < 0 ? mcmc_missing() : std::sqrt(v / ess->ess);
  result->sd = std::sqrt(v);
  result->mcse_ratio = result->sd == 0 || is_missing(result->mcse) ? mcmc_missing() : result->mcse / result->sd;
  return 0;
}
