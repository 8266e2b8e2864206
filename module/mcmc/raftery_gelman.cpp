// Raftery-Lewis run length and Gelman-Rubin potential scale reduction.
//
// Raftery-Lewis: the indicator Z_t = [x_t <= u], u the estimated q-quantile,
// is thinned by the first k at which a first-order Markov chain is preferred
// to a second-order one by BIC (G^2 - 2 log(D - 2) <= 0). With the
// transition probabilities alpha (0 -> 1) and beta (1 -> 0) of the thinned
// chain:
//   Nmin  = ceil(q (1 - q) Z^2 / r^2),            Z = Phi^-1((s + 1) / 2)
//   M     = ceil(k log(eps (alpha + beta) / max(alpha, beta))
//                  / log|1 - alpha - beta|)
//   N     = M + ceil(k Z^2 alpha beta (2 - alpha - beta) / ((alpha + beta)^3 r^2))
// Gelman-Rubin: V = (n - 1)/n W + (m + 1)/(m n) B, PSRF = sqrt(V/W (d + 3)/(d + 1))
// with the degrees of freedom d = 2 V^2 / var(V), and the upper limit from
// the F(m - 1, 2 W^2 / (var(s^2)/m)) quantile.
#include <algorithm>
#include <cmath>

#include "distributions.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/chain_statistics.h"
#include "mcmc/mcmc_messages.h"
#include "numeric/sort_with_tags.h"
#include "numeric/vector_kernels.h"

namespace {

constexpr double kLargestCount = 2147483647.0;
constexpr double kZeroDenominator = 1e-8;
constexpr double kNoTransition = 1.110223024625157e-16;
constexpr double kSameSums = 1.110223024625157e-13;

void raftery_missing(RafteryResult* r) { r->burn_in = r->total = r->dependence_factor = mcmc_missing(); }

void gelman_missing(GelmanResult* r) { r->psrf_raw = r->psrf = r->psrf_upper = mcmc_missing(); }

bool nearly_equal(double a, double b) { return std::fabs(a - b) <= std::max(std::fabs(a), std::fabs(b)) * kSameSums; }

// Counts of the triples (Z_t, Z_(t+k), Z_(t+2k)), t = 0, k, ..., (D - 3) k.
void count_triples(const uint8_t* z, int32_t d, int32_t k, double table[2][2][2]) {
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) table[a][b][0] = table[a][b][1] = 0.0;
  for (int32_t i = 0; i + 2 < d; ++i) {
    const int64_t t = static_cast<int64_t>(i) * k;
    table[z[t]][z[t + k]][z[t + 2 * k]] += 1.0;
  }
}

// The likelihood-ratio statistic of the second-order chain against the
// first-order one.
double second_order_g2(const double table[2][2][2]) {
  double g2 = 0.0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const double cell = table[a][b][c];
        if (cell == 0) continue;
        const double ab = table[a][b][0] + table[a][b][1];
        const double bc = table[0][b][c] + table[1][b][c];
        const double b_only = table[0][b][0] + table[0][b][1] + table[1][b][0] + table[1][b][1];
        g2 += cell * std::log(cell * b_only / (ab * bc));
      }
  return 2 * g2;
}

}  // namespace

int32_t compute_raftery_lewis(const double* draws, int32_t n, double* scratch, RafteryResult* r) {
  if (!r->on) {
    raftery_missing(r);
    r->n_min = mcmc_missing();
    return 0;
  }
  r->outcome = 0;
  const double q = r->quantile;
  const double accuracy = r->accuracy;
  const double z = normal_quantile((r->probability + 1) / 2);
  r->n_min = std::ceil(q * (1 - q) * z * z / (accuracy * accuracy));
  if (r->n_min > kLargestCount || n < r->n_min) {
    r->outcome = 1;
    raftery_missing(r);
    return 0;
  }
  std::copy(draws, draws + n, scratch);
  if (sort_with_tags(scratch, nullptr, 0, n - 1) != 0) {
    host_write_message(kCatalogueMcmc, kMsgRafterySortFailed, r->name->length, r->name->text);
    r->outcome = 2;
    r->long_enough = 0;
    raftery_missing(r);
    return kMcmcWarning;
  }
  const double h = (n + 1) * q;
  const int64_t i = static_cast<int64_t>(std::floor(h));
  const double f = h - i;
  const double u = i == 0 ? scratch[0] : i >= n - 1 ? scratch[n - 1] : (1 - f) * scratch[i - 1] + f * scratch[i];

  // The indicators overwrite the sorted copy, one byte each.
  uint8_t* indicator = reinterpret_cast<uint8_t*>(scratch);
  for (int32_t t = 0; t < n; ++t) indicator[t] = draws[t] <= u ? 1 : 0;
  double table[2][2][2];
  int32_t k = 1;
  for (;; ++k) {
    const int32_t d = n / k;
    if (d < 3) {
      count_triples(indicator, 0, k, table);
      break;
    }
    count_triples(indicator, d, k, table);
    if (second_order_g2(table) - 2 * std::log(d - 2.0) <= 0) break;
  }
  const double t00 = table[0][0][0] + table[0][0][1];
  const double t01 = table[0][1][0] + table[0][1][1];
  const double t10 = table[1][0][0] + table[1][0][1];
  const double t11 = table[1][1][0] + table[1][1][1];
  const double alpha = t01 / (t00 + t01 == 0 ? kZeroDenominator : t00 + t01);
  const double beta = t10 / (t10 + t11 == 0 ? kZeroDenominator : t10 + t11);
  if (alpha <= kNoTransition && beta <= kNoTransition) {
    host_write_message(kCatalogueMcmc, kMsgRafteryNoTransitions, r->name->length, r->name->text);
    r->outcome = 4;
    r->long_enough = 0;
    raftery_missing(r);
    return kMcmcWarning;
  }
  const double sum = alpha + beta;
  // alpha + beta of exactly 1 makes the thinned chain independent: it
  // forgets its start at once, so no burn-in is needed (the log of
  // |1 - alpha - beta| is minus infinity). A sum of 2 alternates forever.
  const double contraction = std::fabs(1 - sum);
  double burn_in;
  if (contraction == 0) {
    burn_in = 0;
  } else if (contraction == 1) {
    burn_in = mcmc_missing();
  } else {
    burn_in = std::ceil(k * std::log(r->epsilon * sum / std::max(alpha, beta)) / std::log(contraction));
  }
  r->burn_in = burn_in;
  r->total = burn_in + std::ceil(k * z * z * alpha * beta * (2 - sum) / (sum * sum * sum * accuracy * accuracy));
  r->dependence_factor = r->total / r->n_min;
  r->long_enough = n > r->burn_in + r->total ? 1 : 0;
  if (is_missing(burn_in)) {
    raftery_missing(r);
    r->long_enough = 0;
  }
  return 0;
}

int32_t compute_gelman_rubin(GelmanResult* r) {
  if (!r->on) {
    gelman_missing(r);
    return 0;
  }
  const int32_t m = r->chain_count;
  const int32_t n = r->draws_per_chain;
  if (m <= 1) {
    host_write_message(kCatalogueMcmc, kMsgGelmanOneChain, r->name->length, r->name->text);
    gelman_missing(r);
    return kMcmcWarning;
  }
  if (n <= 1) {
    host_write_message(kCatalogueMcmc, kMsgGelmanOneDraw, r->name->length, r->name->text, n);
    gelman_missing(r);
    return kMcmcWarning;
  }
  double* means = r->chain_sums;
  double* variances = r->chain_sums_of_squares;
  bool identical = true;
  for (int32_t j = 1; j < m && identical; ++j)
    identical = nearly_equal(means[j], means[0]) && nearly_equal(variances[j], variances[0]);
  if (identical) {
    host_write_message(kCatalogueMcmc, kMsgGelmanIdenticalChains, r->name->length, r->name->text, m);
    gelman_missing(r);
    return kMcmcWarning;
  }
  for (int32_t j = 0; j < m; ++j) {
    means[j] /= n;
    variances[j] = (variances[j] - n * means[j] * means[j]) / (n - 1);
  }
  const double grand = vector_sum(means, m) / m;
  double between = 0.0;
  double mean_squares = 0.0;
  for (int32_t j = 0; j < m; ++j) {
    between += (means[j] - grand) * (means[j] - grand);
    mean_squares += means[j] * means[j];
  }
  between *= static_cast<double>(n) / (m - 1);
  mean_squares /= m;
  const double within = vector_sum(variances, m) / m;
  // Chains that are each constant (at different values) have no
  // within-chain variance: the ratio is undefined.
  if (!(within > 0)) {
    gelman_missing(r);
    return kMcmcWarning;
  }
  const double pooled = (n - 1.0) / n * within + (m + 1.0) / (static_cast<double>(m) * n) * between;
  const double ratio = pooled / within;
  if (ratio < 0) {
    gelman_missing(r);
    return kMcmcWarning;
  }
  r->psrf_raw = std::sqrt(ratio);
  double var_s2 = 0.0;
  double cov1 = 0.0;
  double cov2 = 0.0;
  for (int32_t j = 0; j < m; ++j) {
    const double ds = variances[j] - within;
    var_s2 += ds * ds;
    cov1 += ds * (means[j] - grand);
    cov2 += (means[j] * means[j] - mean_squares) * ds;
  }
  var_s2 /= m - 1;
  cov1 /= m - 1;
  cov2 /= m - 1;
  const double e = (m + 1.0) / (static_cast<double>(m) * n);
  const double var_pooled = 2.0 / (m - 1) * e * e * between * between +
                            ((n - 1.0) / n) * ((n - 1.0) / n) * var_s2 / m +
                            2.0 * (m + 1.0) * (n - 1.0) / (static_cast<double>(m) * m * n) * (cov2 - 2 * grand * cov1);
  const double df = 2 * pooled * pooled / var_pooled;
  const double correction = (df + 3) / (df + 1);
  r->psrf = std::sqrt(ratio * correction);
  double f;
  if (f_quantile(1 - r->alpha / 2, m - 1, 2 * within * within / (var_s2 / m), &f) != 0) {
    host_write_message(kCatalogueMcmc, kMsgGelmanQuantileFailed, r->name->length, r->name->text);
    gelman_missing(r);
    return kMcmcWarning;
  }
  r->psrf_upper = std::sqrt(((n - 1.0) / n + f * e * between / within) * correction);
  return 0;
}
