// Posterior mean, variance and standard deviation; percentiles and
// equal-tail intervals from one selection pass over the chain.
#include <algorithm>
#include <cmath>

#include "mcmc/chain_statistics.h"
#include "mcmc/order_statistics.h"
#include "numeric/vector_kernels.h"

namespace {

// The cube root of the largest double: a deviation this large would
// overflow the sum of squares.
constexpr double kDeviationLimit = 5.643803094122288e102;
constexpr double kFuzzCeiling = 1e-6;
constexpr double kFuzzPerDraw = 1.110223024625157e-13;

enum RequestKind : uint8_t { kIntervalEnd = 0, kPercentile = 1 };

}  // namespace

int32_t compute_chain_mean_sd(const double* draws, int32_t n, MeanSdResult* result) {
  if (!result->on) {
    result->mean = mcmc_missing();
    result->sd = mcmc_missing();
    return 0;
  }
  if (n == 1) {
    result->mean = draws[0];
    result->variance = 0.0;
    result->sd = 0.0;
    return 0;
  }
  const double mean = vector_sum(draws, n) / n;
  result->mean = mean;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double deviation = mean - draws[i];
    if (!(std::fabs(deviation) < kDeviationLimit)) {
      result->variance = mcmc_missing();
      result->sd = mcmc_missing();
      return 0;
    }
    sum += deviation * deviation;
  }
  result->variance = sum / (n - 1);
  result->sd = result->variance > 0 ? std::sqrt(result->variance) : 0.0;
  return 0;
}

double interpolate_percentile(int32_t definition, double n, double probability, double* lower_position,
                              double* upper_position) {
  const double fuzz = std::min(kFuzzCeiling, kFuzzPerDraw * n);
  const double c = definition == 4 ? (n + 1) * probability : n * probability;
  const double j = std::floor(c + fuzz);
  double g = c - j;
  if (g <= fuzz) g = 0.0;
  double lower = j;
  double upper = j + 1;
  double weight;
  switch (definition) {
    case 1:
    case 4:
      weight = g;
      break;
    case 3:
      weight = g == 0.0 ? 0.0 : 1.0;
      break;
    case 2: {
      // Nearest integer; a c within the fuzz of a half goes to the even one.
      const double whole = std::floor(c);
      double rounded;
      if (std::fabs(c - whole - 0.5) <= fuzz) {
        rounded = std::fmod(c, 2.0) < 1.0 ? whole : whole + 1;
      } else {
        rounded = std::floor(c + 0.5);
      }
      lower = upper = rounded;
      weight = 0.0;
      break;
    }
    default:  // 5
      weight = g == 0.0 ? 0.5 : 1.0;
      break;
  }
  *lower_position = std::max(std::min(lower, n) - 1, 0.0);
  *upper_position = std::max(std::min(upper, n) - 1, 0.0);
  return weight;
}

int32_t compute_chain_percentiles(const double* draws, int32_t n, double* work, PercentileResult* result) {
  const int32_t k = result->alpha_count;
  const int32_t q = result->probability_count;
  if (!result->on) {
    std::fill(result->percentiles, result->percentiles + q, mcmc_missing());
    std::fill(result->intervals, result->intervals + 2 * k, mcmc_missing());
    return 0;
  }
  const int32_t m = q + 2 * k;
  double* probability = result->request_probabilities;
  uint8_t* kind = result->request_kinds;
  for (int32_t i = 0; i < k; ++i) {
    probability[2 * i] = result->alphas[i] * 0.5;
    probability[2 * i + 1] = 1 - result->alphas[i] * 0.5;
    kind[2 * i] = kind[2 * i + 1] = kIntervalEnd;
  }
  for (int32_t i = 0; i < q; ++i) {
    probability[2 * k + i] = result->probabilities[i];
    kind[2 * k + i] = kPercentile;
  }
  // Stable insertion sort by probability, kinds moving along: equal
  // probabilities keep their list order, interval ends before percentiles.
  for (int32_t i = 1; i < m; ++i) {
    const double p = probability[i];
    const uint8_t t = kind[i];
    int32_t j = i - 1;
    for (; j >= 0 && probability[j] > p; --j) {
      probability[j + 1] = probability[j];
      kind[j + 1] = kind[j];
    }
    probability[j + 1] = p;
    kind[j + 1] = t;
  }
  for (int32_t i = 0; i < m; ++i)
    result->weights[i] = interpolate_percentile(result->definition, n, probability[i], &result->lower_positions[i],
                                                &result->upper_positions[i]);
  std::copy(draws, draws + n, work);
  select_order_statistics(n, work, m, result->lower_positions, result->lower_values, result->upper_values);

  // Interval ends come out ascending: lower ends for increasing alpha, then
  // upper ends for decreasing alpha. The collected ends are kept in
  // upper_positions, whose positions are no longer needed.
  double* ends = result->upper_positions;
  int32_t end_count = 0;
  int32_t percentile_count = 0;
  for (int32_t i = 0; i < m; ++i) {
    const double value =
        result->upper_positions[i] != result->lower_positions[i]
            ? (1 - result->weights[i]) * result->lower_values[i] + result->weights[i] * result->upper_values[i]
            : result->lower_values[i];
    if (kind[i] == kIntervalEnd) {
      ends[end_count++] = value;
    } else {
      result->percentiles[percentile_count] = value;
      result->probabilities[percentile_count++] = probability[i];
    }
  }
  std::sort(result->alphas, result->alphas + k);
  for (int32_t i = 0; i < k; ++i) {
    result->tail_probabilities[2 * i] = result->alphas[i] / 2;
    result->tail_probabilities[2 * i + 1] = 1 - result->alphas[i] / 2;
    result->intervals[2 * i] = ends[i];
    result->intervals[2 * i + 1] = ends[2 * k - 1 - i];
  }
  return 0;
}
