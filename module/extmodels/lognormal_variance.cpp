// The variance of the LOGNORMAL frailty: after each inner fit at theta,
// with H the Hessian of the penalised objective at its solution, V = H^-1,
// H_qq its frailties' block and SS = sum w^2 over the q frailties:
//   marginal log likelihood (Laplace)  -(q log theta + log det H_qq + 2F) / 2
// (on the low-rank road these come from its factors, frailty_low_rank.h)
//   t = trace(H_qq^-1) (ML) or trace(V_qq) (REML)
//   Resid = SS / (q - t/theta) - theta,
// whose root is the ML or REML variance theta = (SS + t)/q. The next theta
// comes from the (theta, Resid) pairs of every update so far: fixed first
// steps, then the secant root of two pairs and the root of the quadratic
// through three. The sandwich V I V of the penalised estimates is kept for
// the tables (I = H less 1/theta on the frailties' diagonal).
#include <algorithm>
#include <cmath>

#include "extmodels/frailty_fit.h"
#include "likelihood/derivative_block.h"
#include "numeric/dense_engine.h"
#include "packed_index.h"

namespace {

// The first step: up to 0.3 from variances below 0.1 and by a factor 3
// above, or down by 3.
constexpr double kSmallFirstVariance = 0.1;
constexpr double kFirstStepFrom = 0.3;
constexpr double kFirstStepFactor = 3.0;
// |D| of three points below this is taken as collinear.
constexpr double kCollinear = 1e-12;
// Points all above this leave the quadratic's coefficients unusable.
constexpr double kHugePoint = 1.3407807929942596e154;
// q - t/theta is at least q times this: a trace that leaves the frailties
// no information of their own does not divide by zero.
constexpr double kLeastInformationShare = 1e-12;

struct Pair {
  double theta;
  double resid;
};

double secant_root(Pair a, Pair b) {
  if (a.theta > b.theta) std::swap(a, b);
  if (b.resid == a.resid) return a.resid == 0 ? a.theta : a.resid > 0 ? 2 * b.theta : a.theta / 2;
  return a.theta - a.resid * (b.theta - a.theta) / (b.resid - a.resid);
}

// The earlier pair (index below k) that `better` prefers among those that
// `eligible` admits, the latest on ties; -1 for none.
template <class Eligible, class Better>
int32_t earlier_pair(const Pair* h, int32_t k, Eligible eligible, Better better) {
  int32_t best = -1;
  for (int32_t j = 0; j < k; ++j)
    if (eligible(h[j].resid) && (best < 0 || !better(h[best].resid, h[j].resid))) best = j;
  return best;
}

double three_point_step(const Pair* h, int32_t k) {
  double r_max = h[0].resid, r_min = h[0].resid;
  for (int32_t j = 1; j <= k; ++j) {
    r_max = std::max(r_max, h[j].resid);
    r_min = std::min(r_min, h[j].resid);
  }
  const Pair& now = h[k];
  if (r_min > 0) return 2 * now.theta;
  if (r_max < 0) return now.theta / 2;
  auto larger = [](double best, double r) { return best > r; };
  auto smaller = [](double best, double r) { return best < r; };
  int32_t p = k, n = k;
  if (now.resid > 0)
    n = earlier_pair(h, k, [](double r) { return r <= 0; }, larger);
  else
    p = earlier_pair(h, k, [](double r) { return r >= 0; }, smaller);
  if (p < 0 || n < 0) return now.theta;
  const double below = now.resid > 0 ? h[n].resid : h[p].resid;
  const int32_t n2 = earlier_pair(h, k, [&](double r) { return r < below; }, larger);
  const int32_t p2 = earlier_pair(h, k, [&](double r) { return r > now.resid; }, smaller);
  int32_t third = -1;
  if (n2 >= 0 && p2 >= 0)
    third = std::fabs(h[p2].resid) < std::fabs(h[n2].resid) ? p2 : n2;
  else
    third = n2 >= 0 ? n2 : p2;
  if (third < 0) return secant_root(h[p], h[n]);
  const double a = h[p].theta, b = h[n].theta, c = h[third].theta;
  const double ra = h[p].resid, rb = h[n].resid, rc = h[third].resid;
  const double d = (b - c) * (a - c) * (a - b);
  if (std::fabs(d) < kCollinear || (a > kHugePoint && b > kHugePoint && c > kHugePoint)) return secant_root(h[p], h[n]);
  const double qa = ((ra - rc) * b + (rb - ra) * c + (rc - rb) * a) / d;
  const double qb = -((rc - rb) * a * a + (ra - rc) * b * b + (rb - ra) * c * c) / d;
  const double qc = (a * a * (b * rc - c * rb) + b * b * (c * ra - a * rc) + c * c * (a * rb - b * ra)) / d;
  const double discriminant = qb * qb - 4 * qa * qc;
  if (qa == 0 || discriminant < 0) return secant_root(h[p], h[n]);
  // The roots without cancellation.
  const double s = std::sqrt(discriminant);
  double first = 0, second = 0;
  if (qb > 0) {
    const double m = -(qb + s);
    first = 2 * qc / m;
    second = m / (2 * qa);
  } else {
    const double m = s - qb;
    first = m == 0 ? 0.0 : 2 * qc / m;
    second = m / (2 * qa);
  }
  const double large = std::max(first, second), small = std::min(first, second);
  return a <= large && large <= b ? large : small;
}

double next_theta(const Pair* h, int32_t k) {
  const Pair& now = h[k];
  if (k == 0) {
    if (now.resid > 0) return now.theta < kSmallFirstVariance ? kFirstStepFrom : kFirstStepFactor * now.theta;
    return now.theta / kFirstStepFactor;
  }
  if (k == 1) {
    if (h[0].resid > 0 && h[1].resid > 0) return 2 * now.theta;
    if (h[0].resid < 0 && h[1].resid < 0) return now.theta / 2;
    return secant_root(h[0], h[1]);
  }
  return three_point_step(h, k);
}

// The frailties' block (trailing q x q) of the packed matrix of order n.
void copy_trailing_block(const double* packed, int32_t n, int32_t q, double* block) {
  const int32_t p = n - q;
  for (int32_t i = 0; i < q; ++i)
    for (int32_t j = 0; j <= i; ++j) block[packed_index(i, j)] = packed[packed_index(p + i, p + j)];
}

double trailing_trace(const double* packed, int32_t n, int32_t q) {
  double t = 0;
  for (int32_t i = n - q; i < n; ++i) t += packed[packed_diagonal_index(i)];
  return t;
}

}  // namespace

double compute_max_parameter_change(const double* old_values, const double* new_values, int32_t count,
                                    double threshold, int32_t* mark) {
  double absolute = 0, relative = 0;
  bool qualified = false;
  for (int32_t i = 0; i < count; ++i) {
    const double change = std::fabs(old_values[i] - new_values[i]);
    absolute = std::max(absolute, change);
    const double magnitude = (std::fabs(old_values[i]) + std::fabs(new_values[i])) / 2;
    if (magnitude > threshold) {
      qualified = true;
      relative = std::max(relative, change / magnitude);
    }
  }
  if (*mark != 0) return absolute;
  if (qualified) return relative;
  *mark = 1;
  return absolute;
}

int32_t update_lognormal_variance(ProcedureState* state, int32_t k) {
  RandomEffectSpec* spec = state->settings.random_spec;
  FrailtyWork* work = state->fit.frailty_work;
  const int32_t n = spec->param_total, q = spec->frailty_count, p = n - q;
  const double* w = spec->parameters + p;
  double ss = 0;
  for (int32_t i = 0; i < q; ++i) ss += w[i] * w[i];
  double log_determinant = 0, t = 0;
  if (work->low_rank != nullptr) {
    // The low-rank road: log det and traces from its factors; the sandwich
    // waits for the solution the fit ends at.
    const FrailtyBlockSummary summary = low_rank_block_summary(work, false);
    log_determinant = summary.log_determinant;
    t = spec->ml != 0 ? summary.trace_inverse : summary.trace_covariance;
  } else {
    std::copy_n(spec->hessian, packed_triangle_count(n), spec->information);
    for (int32_t i = p; i < n; ++i) spec->information[packed_diagonal_index(i)] -= spec->inv_theta;
    if (sandwich_by_engine(spec, work) != kDenseSuccess) return 1;
    copy_trailing_block(spec->hessian, n, q, work->random_block_inverse);
    if (const int32_t status =
            invert_packed_by_engine(q, work->random_block_inverse, work->random_block_inverse, &log_determinant, work);
        status != kDenseSuccess)
      return status;
    work->random_block_valid = true;
    t = spec->ml != 0 ? trailing_trace(work->random_block_inverse, q, q) : trailing_trace(spec->inverse_hessian, n, q);
  }

  const double theta = spec->theta;
  spec->marginal_loglik = -(q * std::log(theta) + log_determinant + 2 * spec->objective) / 2;
  spec->theta_estimate = theta;
  const double share = std::max(q - t / theta, kLeastInformationShare * q);
  const double resid = ss / share - theta;
  spec->abs_resid = std::fabs(resid);
  spec->theta_gradient = -(q * theta - ss - t) / (2 * theta * theta);
  auto* history = reinterpret_cast<Pair*>(spec->theta_history);
  history[k] = {theta, resid};
  // A variance at or below the smallest (or none at all) is raised to it.
  const double next = next_theta(history, k);
  spec->theta = next > kSmallestVariance ? next : kSmallestVariance;
  spec->inv_theta = 1.0 / spec->theta;
  return 0;
}
