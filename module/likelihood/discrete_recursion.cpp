#include "likelihood/discrete_recursion.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"

DiscreteRecursion::DiscreteRecursion(double* area, int64_t levels, int32_t k, int32_t order, double* work,
                                     double* log_binomials)
    : levels_(area, levels, k),
      capacity_(levels),
      k_(k),
      order_(order),
      mean_(work),
      centred_(work + k),
      log_binomials_(log_binomials),
      term_weights_(log_binomials + levels + 1) {}

double DiscreteRecursion::term_log(int64_t i, int64_t j, double eta) const {
  // Level -1 is degree 0: e_0 = 1.
  const double below = i - j >= 0 ? levels_.value(i - j) : 0.0;
  const double binomial = copies_ == 1 ? 0.0 : log_binomials_[j];
  return binomial + static_cast<double>(j) * eta + below;
}

void DiscreteRecursion::term_gradient(int64_t i, int64_t j, const double* z, double* out) {
  if (i - j >= 0)
    add_multiple(out, levels_.row(i - j), z, k_, static_cast<double>(j));
  else
    scale_vector(out, z, k_, static_cast<double>(j));
}

void DiscreteRecursion::add(const double* z, double eta, int64_t copies, int32_t bound) {
  if (copies < 1) return;
  const int64_t top = std::min<int64_t>({bound, reached_ + copies, capacity_});
  copies_ = copies;
  if (copies > 1) {
    // ln C(f, j) for the terms the degrees up to `top` use.
    log_binomials_[0] = 0.0;
    for (int64_t j = 1; j <= std::min(copies, top); ++j)
      log_binomials_[j] =
          log_binomials_[j - 1] + std::log(static_cast<double>(copies - j + 1) / static_cast<double>(j));
  }
  // From the top degree down, so that every level still holds its old sum
  // when the levels above it read it.
  for (int64_t i = top - 1; i >= 0; --i) {
    // Term j needs the old degree i + 1 - j: zero above the degrees reached.
    const int64_t first = std::max<int64_t>(0, i + 1 - reached_);
    const int64_t last = std::min(copies, i + 1);
    double largest = -kLargestDouble;
    for (int64_t j = first; j <= last; ++j) largest = std::max(largest, term_log(i, j, eta));
    double sum = 0.0;
    for (int64_t j = first; j <= last; ++j) sum += trap_exp(term_log(i, j, eta) - largest);
    const double log_sum = largest + std::log(sum);
    if (order_ >= 1) {
      // m = sum w_j g_j; then C = sum w_j (C_{below} + (g_j - m)(g_j - m)'),
      // the level's own old C being term 0's and its old mean term 0's g.
      // Each w_j is taken once and kept for the covariance.
      std::fill(mean_, mean_ + k_, 0.0);
      for (int64_t j = first; j <= last; ++j) {
        const double w = trap_exp(term_log(i, j, eta) - log_sum);
        term_weights_[j - first] = w;
        term_gradient(i, j, z, centred_);
        pass_checked_axpy(mean_, centred_, k_, w);
      }
      if (order_ >= 2) {
        double* covariance = levels_.block(i);
        const int32_t packed = static_cast<int32_t>(packed_triangle_count(k_));
        if (first == 0)
          scale_vector(covariance, covariance, packed, term_weights_[0]);
        else
          std::fill(covariance, covariance + packed, 0.0);
        for (int64_t j = std::max<int64_t>(first, 1); j <= last; ++j) {
          const double w = term_weights_[j - first];
          if (i - j >= 0) pass_checked_axpy(covariance, levels_.block(i - j), packed, w);
          term_gradient(i, j, z, centred_);
          add_multiple(centred_, centred_, mean_, k_, -1.0);
          pass_checked_rank1_update(centred_, k_, w, covariance);
        }
        if (first == 0) {
          add_multiple(centred_, levels_.row(i), mean_, k_, -1.0);
          pass_checked_rank1_update(centred_, k_, term_weights_[0], covariance);
        }
      }
      std::copy(mean_, mean_ + k_, levels_.row(i));
    }
    levels_.value(i) = log_sum;
  }
  reached_ = top;
}

void DiscreteRecursion::close(int64_t d, const LikelihoodTargets& targets) {
  // The events are members of the risk set and the bound covers them.
  assert(d >= 1 && d <= reached_);
  *targets.value -= levels_.value(d - 1);
  if (order_ >= 1) pass_checked_axpy(targets.gradient, levels_.row(d - 1), k_, -1.0);
  if (order_ >= 2)
    vector_add(targets.information, targets.information, levels_.block(d - 1),
               static_cast<int32_t>(packed_triangle_count(k_)));
}

namespace {

// Degree i (0 the empty selection) of levels that reach `reached` degrees:
// its log, mean and covariance, null for degree 0 (ln 1 = 0, no mean, no
// covariance).
double degree_log(const TieLevels& levels, int64_t i) { return i == 0 ? 0.0 : levels.value(i - 1); }
const double* degree_mean(const TieLevels& levels, int64_t i) { return i == 0 ? nullptr : levels.row(i - 1); }
const double* degree_covariance(const TieLevels& levels, int64_t i) {
  return i == 0 ? nullptr : levels.block(i - 1);
}

}  // namespace

void DiscreteRecursion::combine(const TieLevels& a, int64_t ra, const TieLevels& b, int64_t rb, int64_t n,
                                int32_t order, double* work, double* value, double* mean, double* covariance) {
  const int32_t k = a.k();
  const int64_t first = std::max<int64_t>(0, n - rb);
  const int64_t last = std::min(ra, n);
  double largest = -kLargestDouble;
  for (int64_t j = first; j <= last; ++j) largest = std::max(largest, degree_log(a, j) + degree_log(b, n - j));
  double sum = 0.0;
  for (int64_t j = first; j <= last; ++j) sum += trap_exp(degree_log(a, j) + degree_log(b, n - j) - largest);
  const double log_sum = largest + std::log(sum);
  *value = log_sum;
  if (order < 1) return;
  // The term's gradient into `work`.
  auto gradient = [&](int64_t j) {
    const double* ma = degree_mean(a, j);
    const double* mb = degree_mean(b, n - j);
    for (int32_t c = 0; c < k; ++c) work[c] = (ma != nullptr ? ma[c] : 0.0) + (mb != nullptr ? mb[c] : 0.0);
  };
  std::fill(mean, mean + k, 0.0);
  for (int64_t j = first; j <= last; ++j) {
    gradient(j);
    pass_checked_axpy(mean, work, k, trap_exp(degree_log(a, j) + degree_log(b, n - j) - log_sum));
  }
  if (order < 2) return;
  const auto packed = static_cast<int32_t>(packed_triangle_count(k));
  std::fill(covariance, covariance + packed, 0.0);
  for (int64_t j = first; j <= last; ++j) {
    const double w = trap_exp(degree_log(a, j) + degree_log(b, n - j) - log_sum);
    if (const double* ca = degree_covariance(a, j)) pass_checked_axpy(covariance, ca, packed, w);
    if (const double* cb = degree_covariance(b, n - j)) pass_checked_axpy(covariance, cb, packed, w);
    gradient(j);
    add_multiple(work, work, mean, k, -1.0);
    pass_checked_rank1_update(work, k, w, covariance);
  }
}

void DiscreteRecursion::close_after(const TieLevels& before, int64_t before_reached, int64_t d, double* covariance,
                                    const LikelihoodTargets& targets) {
  assert(d >= 1 && d <= before_reached + reached_);
  double value = 0.0;
  combine(before, before_reached, levels_, reached_, d, order_, centred_, &value, mean_, covariance);
  *targets.value -= value;
  if (order_ >= 1) pass_checked_axpy(targets.gradient, mean_, k_, -1.0);
  if (order_ >= 2)
    vector_add(targets.information, targets.information, covariance, static_cast<int32_t>(packed_triangle_count(k_)));
}
