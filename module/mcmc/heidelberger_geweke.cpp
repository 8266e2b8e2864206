// Heidelberger-Welch and Geweke diagnostics, both resting on the spectral
// density at zero.
//
// Heidelberger-Welch: for a segment y_1..y_m with mean ybar and cumulative
// sums C_j, the Brownian bridge B(j/m) = (C_j - j ybar) / sqrt(m S) gives
// the Cramer-von Mises statistic W = integral of B^2, here Simpson's rule
// over the points j/m; S is the spectral density of the chain's second
// half. The segment passes when the limiting p-value exceeds the level.
// Geweke: z = (mean_first - mean_last) / sqrt(S_1/n_1 + S_2/n_2).
#include <cmath>

#include "distributions.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_messages.h"
#include "mcmc/zero_frequency_density.h"
#include "numeric/bessel_k_quarter.h"
#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"

namespace {

constexpr double kZeroDensity = 1.110223024625157e-16;
constexpr double kZeroVariance = 1.491668147e-154;
constexpr double kCvmToleranceFloor = 1e-12;
constexpr double kCvmSmallStatistic = 1.053671212772351e-8;
constexpr int kCvmMaxTerms = 99999;
constexpr double kPi = 3.141592653589793;
constexpr double kGewekeDefaultFrac1 = 0.1;
constexpr double kGewekeDefaultFrac2 = 0.5;

// A result of 0 means the stationarity test was not passed, while -1 marks the half-width test as
// not run, the same code the switched-off branch uses.
void heidelberger_failure_tail(HeidelbergerResult* r) {
  r->stationarity_result = 0;
  r->discarded = r->cvm_statistic = r->cvm_cdf = r->cvm_p_value = mcmc_missing();
  r->halfwidth_result = -1;
  r->relative_halfwidth = r->halfwidth = r->mean = mcmc_missing();
}

// The Simpson-type sum of the bridge values y_1..y_m divided by 3m: weights
// 1, 4, 2, 4, ..., 2, 4 over y_1..y_(2h-1), then y_m when m is even.
double simpson_statistic(const double* y, int32_t m) {
  // y[0] holds y_1. For m = 4, last is 3 and the result is (y_1 + 4 y_2 + 2 y_3 + y_4) / 12.
  const int32_t h = m / 2;
  const int32_t last = 2 * h - 1;
  double sum = y[0];
  for (int32_t j = 2; j <= last; ++j) sum += (j % 2 == 0 ? 4.0 : 2.0) * y[j - 1];
  if (m % 2 == 0) sum += y[m - 1];
  return sum / (3.0 * m);
}

void write_named(int32_t number, const McmcParameterName* name) {
  host_write_message(kCatalogueMcmc, number, name->length, name->text);
}

}  // namespace

// The bridge needs C_j at every j, and a running sum gives them all in one pass. Here out[j - 1]
// holds C_j.
void compute_cumulative_sums(const double* values, double* out, int32_t m) {
  if (m < 2) return;
  out[0] = values[0];
  for (int32_t j = 1; j < m; ++j) out[j] = out[j - 1] + values[j];
}

int32_t compute_cvm_pvalue(CvmRequest* request) {
  const double x = request->statistic;
  if (request->mode != 1 || x < 0) return 1;
  // test_heidelberger_welch passes a tolerance of 0, so its series runs with this floor.
  request->tolerance = std::fmax(request->tolerance, kCvmToleranceFloor);
  // Returning 0 here also keeps a statistic of exactly 0 away from the division 1 / x.
  if (x <= kCvmSmallStatistic) {
    request->probability = 0.0;
    return 0;
  }
  // F(x) = 1 / (pi sqrt(x)) sum_j c_j sqrt(4j + 1) exp(-y_j) K_(1/4)(y_j),
  // y_j = (4j + 1)^2 / (16 x), c_j = Gamma(j + 1/2) / (Gamma(1/2) j!).
  const double y = 1 / x;
  // This is the j = 0 term, whose factors c_0 and sqrt(4j + 1) are both 1.
  double sum = trap_exp(-y / 16) * cvm_bessel_term(y / 16);
  double c = 1.0;
  if (std::fabs(sum) * request->tolerance < 1) {
    int j = 1;
    for (; j <= kCvmMaxTerms; ++j) {
      // The Gamma quotient is built by recurrence, which avoids large factorials: c_1 = 0.5, c_2 =
      // 0.5 * 1.5 / 2 = 0.375.
      c = c * (j - 0.5) / j;
      const double yj = y * (j + 0.25) * (j + 0.25);
      const double term = std::sqrt(4.0 * j + 1) * trap_exp(-yj) * cvm_bessel_term(yj) * c;
      sum += term;
      if (std::fabs(term) <= std::fabs(sum) * request->tolerance) break;
    }
    // j passes the maximum only when no term became small enough to break the loop. The
    // probability is then left unwritten, so callers must check the status first.
    if (j > kCvmMaxTerms) return 1;
  }
  request->probability = std::sqrt(y) / kPi * sum;
  return 0;
}

int32_t test_heidelberger_welch(const double* draws, int32_t n, double* work, double* work2, double* work3,
                                HeidelbergerResult* r, McmcWarningFlags* flags) {
  if (!r->on) {
    r->stationarity_result = r->halfwidth_result = -1;
    r->discarded = r->cvm_statistic = r->cvm_cdf = r->cvm_p_value = mcmc_missing();
    r->relative_halfwidth = r->halfwidth = r->mean = mcmc_missing();
    return 0;
  }
  r->stationarity_result = r->halfwidth_result = 0;
  r->start_points[0] = 0.0;
  // Start points advance by an unrounded n / 10 and are floored only when used. For n = 25 they
  // are 0, 2.5, 5, 7.5, 10, so the segments start at draws 0, 2, 5, 7, 10.
  for (int32_t i = 1; i < r->start_count; ++i) r->start_points[i] = r->start_points[i - 1] + n / 10.0;

  // The spectral density of the second half.
  const int32_t half = n / 2;
  double density = mcmc_missing();
  if (!flags->chain_short && !flags->has_missing) {
    // One density from the second half serves every start point, so a drift early in the chain
    // does not enter S. For odd n the half is rounded down and the extra draw is included: n = 101
    // gives 51 values.
    std::copy(draws + half, draws + n, work);
    switch (estimate_spectral_density_zero(work, n - half, flags->quiet, work3, work2, &density)) {
      case kSpectralMissingValues:
        // The flags are shared with test_geweke. Setting one silences a repeat of the message, and
        // chain_short or has_missing also makes later density estimates be skipped.
        if (!flags->has_missing) write_named(kMsgSeriesMissing, r->name);
        flags->has_missing = 1;
        break;
      case kSpectralTooShort:
        if (!flags->chain_short) host_write_message(kCatalogueMcmc, kMsgHeidelbergerShort);
        flags->chain_short = 1;
        break;
      case kSpectralFitFailed:
        if (!flags->fit_failed) write_named(kMsgHeidelbergerFitFailed, r->name);
        flags->fit_failed = 1;
        break;
    }
  }
  if (is_missing(density)) {
    heidelberger_failure_tail(r);
    return 0;
  }
  // The density divides every squared bridge value below, so one this close to zero ends the test
  // with a warning.
  if (density <= kZeroDensity) {
    write_named(kMsgHeidelbergerZeroDensity, r->name);
    heidelberger_failure_tail(r);
    return kMcmcWarning;
  }

  // Stationarity: the first start point whose segment passes.
  int32_t m = 0;
  double mean = 0.0;
  bool passed = false;
  for (int32_t i = 0; i < r->start_count && !passed; ++i) {
    const int32_t first = static_cast<int32_t>(std::floor(r->start_points[i]));
    m = n - first;
    std::copy(draws + first, draws + n, work);
    mean = vector_sum(work, m) / m;
    compute_cumulative_sums(work, work2, m);
    // work keeps the segment itself, while work2 holds the sums and work3 the squared bridge. For
    // the segment 1, 2, 3, 6 with S = 1, the mean is 3, the bridge is -2, -3, -3, 0, the squares
    // over m S are 1, 2.25, 2.25, 0, and the statistic is 14.5 / 12, about 1.21.
    for (int32_t j = 1; j <= m; ++j) {
      const double bridge = work2[j - 1] - j * mean;
      work3[j - 1] = bridge * bridge / (m * density);
    }
    CvmRequest cvm{1, simpson_statistic(work3, m), 0.0, 0.0};
    // A series that does not converge belongs to a statistic so large that
    // its distribution function is 1: the segment fails.
    if (compute_cvm_pvalue(&cvm) != 0) continue;
    // This is the same as a p-value above the level: at 0.05, a distribution function of 0.90
    // gives p = 0.10 and passes. The loop then stops, which leaves work, m and mean describing the
    // passing segment.
    if (cvm.probability < 1 - r->stationarity_alpha) {
      passed = true;
      r->cvm_statistic = cvm.statistic;
      r->stationarity_result = 1;
      r->cvm_cdf = cvm.probability;
      r->cvm_p_value = 1 - cvm.probability;
      r->discarded = first;
    }
  }
  if (!passed) {
    heidelberger_failure_tail(r);
    return 0;
  }

  // Half-width test on the passing segment, still in work.
  double segment_density = mcmc_missing();
  // This estimate is also skipped once fit_failed is set, unlike the first one. Its own failures
  // write a message but change no flag.
  if (!flags->chain_short && !flags->has_missing && !flags->fit_failed) {
    switch (estimate_spectral_density_zero(work, m, flags->quiet, work3, work2, &segment_density)) {
      case kSpectralMissingValues:
        write_named(kMsgHalfwidthMissing, r->name);
        break;
      case kSpectralTooShort:
        host_write_message(kCatalogueMcmc, kMsgHalfwidthShort, r->name->length, r->name->text,
                           kSpectralMinimumLength);
        break;
      case kSpectralFitFailed:
        write_named(kMsgHalfwidthFitFailed, r->name);
        break;
    }
  }
  r->mean = mean;
  // Without a density the half-width test counts as failed, but the stationarity results and the
  // segment mean stand.
  if (is_missing(segment_density)) {
    r->halfwidth_result = 0;
    r->relative_halfwidth = r->halfwidth = mcmc_missing();
    return 0;
  }
  // With a level of 0.05, S = 4 and m = 400, the half-width is about 1.96 * 0.1 = 0.196. A mean of
  // 2 makes it 0.098 in relative terms, which passes an epsilon of 0.1. A negative mean gives a
  // negative ratio, so the test compares its absolute value.
  r->halfwidth = normal_quantile(1 - r->halfwidth_alpha / 2) * std::sqrt(segment_density / m);
  // A mean of exactly 0 leaves the relative half-width undefined; the test
  // cannot pass then.
  r->relative_halfwidth = mean == 0 ? mcmc_missing() : r->halfwidth / mean;
  r->halfwidth_result =
      !is_missing(r->relative_halfwidth) && r->halfwidth_epsilon >= std::fabs(r->relative_halfwidth) ? 1 : 0;
  return 0;
}

int32_t test_geweke(const double* draws, int32_t n, double* work, GewekeResult* r, McmcWarningFlags* flags) {
  // A fit failure recorded earlier would otherwise silence the fit message of this test.
  flags->fit_failed = 0;
  if (!r->on) {
    r->z = r->p_value = mcmc_missing();
    r->passed = 0;
    return 0;
  }
  const double f1 = r->frac1;
  const double f2 = r->frac2;
  // Bad fractions end the routine before z, the p-value or the segments are written. The default
  // fractions go into the message but are not applied here.
  if (is_missing(f1) || f1 <= 0 || f1 >= 1) {
    host_write_message(kCatalogueMcmc, kMsgGewekeFirstFraction, kGewekeDefaultFrac1);
    return kMcmcSettingOutOfRange;
  }
  if (is_missing(f2) || f2 <= 0 || f2 >= 1) {
    host_write_message(kCatalogueMcmc, kMsgGewekeLastFraction, kGewekeDefaultFrac2);
    return kMcmcSettingOutOfRange;
  }
  // A sum below 1 keeps the two segments from overlapping.
  if (f1 + f2 >= 1) {
    host_write_message(kCatalogueMcmc, kMsgGewekeFractionSum, f1, f2, kGewekeDefaultFrac1, kGewekeDefaultFrac2);
    return kMcmcSettingOutOfRange;
  }
  r->segment_starts[0] = 0;
  // Bounds are rounded to the nearest draw and ends are exclusive. With n = 1000 and fractions 0.1
  // and 0.5, the segments are draws 0 to 99 and 500 to 999.
  r->segment_ends[0] = static_cast<int32_t>(std::floor(f1 * n + 0.5));
  r->segment_starts[1] = static_cast<int32_t>(std::floor(n * (1 - f2) + 0.5));
  r->segment_ends[1] = n;
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t start = r->segment_starts[i];
    const int32_t length = r->segment_ends[i] - start;
    std::copy(draws + start, draws + start + length, r->segment);
    r->segment_means[i] = length == 0 ? draws[0] : vector_sum(r->segment, length) / length;
    r->mean_variances[i] = mcmc_missing();
    // The segment mean is already stored, so it survives a skipped estimate. A short or
    // missing-value failure in the first segment therefore skips the second, while a fit failure
    // only silences the second fit message.
    if (flags->chain_short || flags->geweke_short || flags->has_missing) continue;
    const int32_t percentage = static_cast<int32_t>(100 * (i == 0 ? f1 : f2));
    double density;
    switch (estimate_spectral_density_zero(r->segment, length, flags->quiet, r->segment_scratch, work, &density)) {
      case kSpectralOk:
        // The variance of a mean of correlated draws is the spectral density at zero over the
        // segment length.
        r->mean_variances[i] = density / length;
        break;
      case kSpectralMissingValues:
        if (!flags->has_missing) write_named(kMsgSeriesMissing, r->name);
        flags->has_missing = 1;
        break;
      case kSpectralTooShort:
        if (!flags->geweke_short)
          host_write_message(kCatalogueMcmc, i == 0 ? kMsgGewekeFirstShort : kMsgGewekeLastShort, percentage);
        flags->geweke_short = 1;
        break;
      case kSpectralFitFailed:
        if (!flags->fit_failed)
          host_write_message(kCatalogueMcmc, i == 0 ? kMsgGewekeFirstFitFailed : kMsgGewekeLastFitFailed,
                             percentage, r->name->length, r->name->text);
        flags->fit_failed = 1;
        break;
    }
  }
  if (is_missing(r->mean_variances[0]) || is_missing(r->mean_variances[1])) {
    r->z = r->p_value = mcmc_missing();
    r->passed = 0;
    return 0;
  }
  const double s = std::sqrt(r->mean_variances[0] + r->mean_variances[1]);
  // s is the divisor of z, so a vanishing value ends the test with a warning.
  if (s <= kZeroVariance) {
    write_named(kMsgGewekeZeroVariance, r->name);
    r->z = r->p_value = mcmc_missing();
    r->passed = 0;
    return kMcmcWarning;
  }
  r->z = (r->segment_means[0] - r->segment_means[1]) / s;
  // Each branch doubles the tail on the side of z, so the p-value does not exceed 1. Means 1.2 and
  // 1.0 with variances 0.006 and 0.004 give s = 0.1, z = 2 and p of about 0.046. At a level of
  // 0.05 the critical value is about 1.96, so the test fails.
  r->p_value = r->z <= 0 ? 2 * normal_cdf(r->z) : 2 * (1 - normal_cdf(r->z));
  r->passed = std::fabs(normal_quantile(1 - r->alpha / 2)) > std::fabs(r->z) ? 1 : 0;
  return 0;
}
