// profile_likelihood_limits: one search per limit, each from the estimate.
//
// At a point b with objective f(b), gradient g and Hessian H, and the gap
// w = (f(b_hat) + m) - f(b) still to climb (m = chi2(1 - alpha; 1) / 2),
// the quadratic model of f reaches the target with g + lambda L = 0
// (the gradient parallel to L) when lambda^2 = a = (g'H^-1 g / 2 + w) 2 /
// L'H^-1 L. The step s = H^-1 (g + sqrt(a) d L) moves b to b - s; d = +1
// walks towards the lower limit of L'b, d = -1 towards the upper. A limit
// is found when both the gap and |(g + sqrt(a) d L)'s| are within the
// convergence tolerance. A failed evaluation, an overshoot (a gap larger
// than 1.5 times the last), a singular Hessian or a model without a
// solution halves the last step instead.
//
// Work (from the host's global pool, freed on return): n pivot indices;
// 3n doubles: H^-1 g, the step s (first holding H^-1 L), the estimate.
#include "numeric/profile_likelihood_limits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "distributions.h"
#include "host/host_entries.h"
#include "host/pools.h"
#include "numeric/packed_indefinite.h"
#include "numeric/vector_kernels.h"
#include "uncomputable_value.h"

namespace {

// The objective a caller returns for a point where it cannot evaluate.
constexpr double kFailedObjective = DBL_MAX;
// A gap larger than this multiple of the last one (or of m) is an overshoot.
constexpr double kOvershootFactor = 1.5;
// L'H^-1 L at most this is taken as zero: the model has no solution.
constexpr double kVanishingCurvature = 1.491668147e-154;

enum SearchDirection : int32_t {
  kTowardsLower = 1,
  kTowardsUpper = -1,
};

struct SearchWork {
  int32_t* pivots;
  double* inverse_gradient;   // H^-1 g
  double* step;               // s; H^-1 L while it is formed
  double* estimate;
};

// One limit. Returns true when found; otherwise the result holds the
// missing value and the point where the search stopped.
bool search_limit(void* context, ProfileLimitProblem* p, ProfileObjectiveFn objective,
                  ProfileDerivativesFn derivatives, ProfileHookFn hook, ProfileHookFn pre_hook, SearchWork& work,
                  double rise, int32_t direction, double* result) {
  const int32_t n = p->free_count;
  std::memcpy(p->point, work.estimate, sizeof(double) * n);
  std::memcpy(p->saved_point, work.estimate, sizeof(double) * n);
  std::fill(work.step, work.step + n, 0.0);
  *p->evaluation_count = 0;
  const double target = p->objective_at_estimate + rise;
  double shrink = 1.0;  // b: the part of the last step taken back to
  double last_gap = rise;
  while (*p->evaluation_count < p->max_evaluations) {
    if (pre_hook != nullptr) pre_hook(context);
    int32_t failed = 0;
    const double value = objective(context, &failed);
    if (p->call_hook) hook(context);
    ++*p->evaluation_count;
    bool halve = true;
    if (failed <= 0 && value != kFailedObjective) {
      const double gap = target - value;
      if (std::fabs(gap) <= kOvershootFactor * std::min(std::fabs(last_gap), rise) && derivatives(context) == 0 &&
          factor_packed_indefinite(n, p->singularity_tolerance, nullptr, p->hessian, work.pivots) == 0) {
        std::memcpy(work.inverse_gradient, p->gradient, sizeof(double) * n);
        solve_packed_indefinite(n, 1, 1, p->hessian, work.inverse_gradient, work.pivots);
        std::memcpy(work.step, p->direction_vector, sizeof(double) * n);
        solve_packed_indefinite(n, 1, 1, p->hessian, work.step, work.pivots);
        const double f_term = dot_product(p->gradient, work.inverse_gradient, n);
        const double g_term = dot_product(p->direction_vector, work.step, n);
        const double a = std::fabs(g_term) <= kVanishingCurvature ? -1.0 : (f_term / 2 + gap) * 2 / g_term;
        if (a >= 0) {
          const double multiplier = std::sqrt(a) * direction;
          // s = H^-1 g + multiplier H^-1 L; D = |(g + multiplier L)'s|.
          scaled_add(work.step, work.inverse_gradient, work.step, n, multiplier);
          const double decrement = std::fabs(dot_product(p->gradient, work.step, n) +
                                             multiplier * dot_product(p->direction_vector, work.step, n));
          if (p->convergence_tolerance >= std::max(std::fabs(gap), decrement)) {
            result[0] = dot_product(p->direction_vector, p->point, n);
            std::memcpy(result + 1, p->point, sizeof(double) * n);
            return true;
          }
          std::memcpy(p->saved_point, p->point, sizeof(double) * n);
          scaled_add(p->point, p->point, work.step, n, -1.0);
          shrink = 1.0;
          halve = false;
        }
      }
      last_gap = gap;
    }
    if (halve) {
      // Back along the last step: b = saved - shrink s.
      shrink /= 2;
      scaled_add(p->point, p->saved_point, work.step, n, -shrink);
    }
  }
  result[0] = make_missing_value(kMissingKindUncomputable);
  std::memcpy(result + 1, p->point, sizeof(double) * n);
  return false;
}

}  // namespace

int32_t profile_likelihood_limits(void* context, ProfileLimitProblem* p, ProfileObjectiveFn objective,
                                  ProfileDerivativesFn derivatives, ProfileHookFn hook, ProfileHookFn pre_hook) {
  const int32_t n = p->free_count;
  HostPool* pool = module_globals().host_vector->global_pool;
  const int32_t index_bytes = step_allocation_size(n, sizeof(int32_t));
  const int32_t double_bytes = step_allocation_size(3.0 * n, sizeof(double));
  auto* pivots = static_cast<int32_t*>(pool_alloc(pool, std::max(index_bytes, 1), kPoolMayFail6));
  auto* doubles = static_cast<double*>(pool_alloc(pool, std::max(double_bytes, 1), kPoolMayFail6));
  if (pivots == nullptr || doubles == nullptr) {
    if (pivots != nullptr) pool_free(pool, pivots);
    if (doubles != nullptr) pool_free(pool, doubles);
    return 1;
  }
  SearchWork work{pivots, doubles, doubles + n, doubles + 2 * n};
  std::memcpy(work.estimate, p->point, sizeof(double) * n);
  std::memcpy(p->saved_point, p->point, sizeof(double) * n);
  double quantile = 0;
  // The callers keep alpha where the quantile exists (1 - alpha below
  // 0.9999999999999); any other alpha gives no limits.
  const bool have_quantile = chi2_quantile(1 - p->limit_alpha, 1, &quantile) == 0;
  const double rise = quantile / 2;
  int32_t status = 0;
  double* results[] = {p->lower_result, p->upper_result};
  const int32_t directions[] = {kTowardsLower, kTowardsUpper};
  for (p->limits_ended = 0; p->limits_ended < 2; ++p->limits_ended) {
    const int32_t k = p->limits_ended;
    if (!have_quantile || p->max_evaluations <= 0) {
      *p->evaluation_count = 0;
      results[k][0] = make_missing_value(kMissingKindUncomputable);
      std::memcpy(results[k] + 1, work.estimate, sizeof(double) * n);
      status = 2;
      continue;
    }
    if (!search_limit(context, p, objective, derivatives, hook, pre_hook, work, rise, directions[k], results[k]))
      status = 2;
  }
  pool_free(pool, pivots);
  pool_free(pool, doubles);
  return status;
}
