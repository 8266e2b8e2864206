// Vector quadrature by the trapezoidal rule under three substitutions.
//
// The first level sums outward from the centre until the newest three
// terms together fall below a third of the tolerance times the largest sum
// component (at most 10001 nodes per side). Each refinement halves the step
// and evaluates only the midpoints over the range the first level found;
// the estimate is the mean of the old estimate and the midpoint sum, and
// the level difference (midpoint sum minus new estimate) is the error test.
#include "numeric/vector_quadrature.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/vector_kernels.h"
#include "trap_exp_pow.h"
#include "uncomputable_value.h"

namespace {

// Marks term buffers that hold no term yet; also the overflow limit of the
// sum (just above 2^512, the square root of the largest double).
constexpr double kSentinel = 1.3407807929943e154;
constexpr double kSmallestSignificant = 1.491668147e-154;
constexpr double kCentreNearEnd = 1.053671212772351e-8;
constexpr int32_t kFirstLevelNodes = 10000;
constexpr int32_t kPrecisionSwitch = 1234567;

bool status_ok(int32_t status) { return status == kQuadratureConverged || status == kQuadratureNodeOnRangeEnd; }

double largest_magnitude(const double* x, int32_t n) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
  return m;
}

void fill(double* x, int32_t n, double value) { std::fill(x, x + n, value); }

// Evaluates the node at the current position into out and advances it.
void evaluate_node(QuadratureProblem* problem, double* out) {
  QuadratureSettings& s = *problem->settings;
  const int32_t n = problem->dimension;
  const double t = s.position;
  switch (s.mode) {
    case 1:
      problem->integrand(t, 1.0, out, problem);
      s.position += s.step_factor;
      return;
    case 2: {
      const double x = s.lower + t;
      if (x == s.lower) {
        s.status = kQuadratureNodeOnRangeEnd;
        fill(out, n, 0.0);
      } else {
        problem->integrand(x, t, problem->scratch, problem);
        if (status_ok(s.status)) scale_vector(out, problem->scratch, n, t);
      }
      s.position *= s.step_factor;
      return;
    }
    case 3: {
      const double x = (s.upper * t + s.lower) / (t + 1);
      const double w = (t / (t + 1)) / (t + 1);
      if (x == s.lower || x == s.upper) {
        s.status = kQuadratureNodeOnRangeEnd;
        fill(out, n, 0.0);
      } else {
        problem->integrand(x, w, problem->scratch, problem);
        if (status_ok(s.status)) scale_vector(out, problem->scratch, n, w);
      }
      s.position *= s.step_factor;
      return;
    }
    default:
      s.status = kQuadratureBadMode;
      fill(out, n, kSentinel);
  }
}

int32_t fail(QuadratureProblem* problem, int32_t status) {
  problem->settings->status = status;
  fill(problem->estimate, problem->dimension, make_missing_value(kMissingKindUncomputable));
  return status;
}

}  // namespace

int32_t quadrature_side_sum(QuadratureProblem* problem, int32_t* limit) {
  QuadratureSettings& s = *problem->settings;
  const int32_t n = problem->dimension;
  if (problem->first_pass) {
    fill(problem->history_1, n, kSentinel);
    fill(problem->history_2, n, kSentinel);
  }
  double sign;
  if (s.direction == 1) {
    sign = -1.0;
  } else if (s.direction == 2) {
    sign = 1.0;
  } else {
    return 1;
  }
  if (s.mode == 1) {
    s.step_factor = sign * s.step;
    s.first_offset = sign * s.half_step;
    s.position = s.centre + s.first_offset;
  } else {
    s.step_factor = trap_exp(sign * s.step);
    s.first_offset = trap_exp(sign * s.half_step);
    s.position = s.first_offset * s.centre;
  }
  for (int32_t k = 1; k <= *limit + 1; ++k) {
    evaluate_node(problem, problem->term);
    if (!status_ok(s.status)) return s.status;
    if (s.rescale && s.running_exponent != s.reference_exponent) {
      // Bring what has been accumulated to the integrand's new exponent.
      const double g = trap_pow(s.exponent_base, static_cast<double>(s.reference_exponent) -
                                                     static_cast<double>(s.running_exponent));
      scale_vector(problem->estimate, problem->estimate, n, g);
      scale_vector(problem->history_1, problem->history_1, n, g);
      scale_vector(problem->history_2, problem->history_2, n, g);
      scale_vector(problem->sum, problem->sum, n, g);
      s.reference_exponent = s.running_exponent;
    }
    vector_add(problem->sum, problem->sum, problem->term, n);
    if (!problem->first_pass) continue;
    // Rotate: history_2 holds the newest term, history_1 and term the two
    // before it, all as magnitudes.
    double* newest = problem->term;
    problem->term = problem->history_1;
    problem->history_1 = problem->history_2;
    problem->history_2 = newest;
    const double largest = largest_magnitude(problem->sum, n);
    if (largest > kSentinel) return kQuadratureSumOverflow;
    double tail = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      newest[i] = std::fabs(newest[i]);
      tail = std::max(tail, newest[i] + problem->history_1[i] + problem->term[i]);
    }
    if (largest * s.tail_tolerance > tail) {
      *limit = k;
      return 0;
    }
  }
  return 0;
}

int32_t integrate_vector_function(QuadratureProblem* problem) {
  if (problem->integrand == nullptr) return kQuadratureNoIntegrand;
  QuadratureSettings& s = *problem->settings;
  const int32_t n = problem->dimension;
  const int32_t cap = std::max(problem->node_cap, 32767);
  s.nodes_down = kFirstLevelNodes;
  s.nodes_up = kFirstLevelNodes;
  s.tail_tolerance = s.tolerance * 0.33333333333333;
  double threshold = std::sqrt(s.tolerance);
  if (s.precision_switch == kPrecisionSwitch) threshold *= std::sqrt(threshold);

  s.half_step = s.initial_step;
  problem->estimate = problem->work;
  problem->sum = problem->work + n;
  problem->scratch = problem->work + 2 * static_cast<int64_t>(n);
  problem->term = problem->work + 3 * static_cast<int64_t>(n);
  problem->history_1 = problem->work + 4 * static_cast<int64_t>(n);
  problem->history_2 = problem->work + 5 * static_cast<int64_t>(n);
  problem->first_pass = 1;
  s.step = s.half_step;
  fill(problem->estimate, n, 0.0);

  // The centre in t.
  if (s.mode == 2) {
    const double c = s.centre - s.lower;
    s.centre = c > 0 ? c : s.initial_step;
  } else if (s.mode == 3) {
    s.range_length = s.upper - s.lower;
    if (std::fabs(s.centre - s.upper) >= std::fabs(s.upper) * kCentreNearEnd) {
      const double c = (s.centre - s.lower) / (s.upper - s.centre);
      s.centre = c < 0 ? 1.0 : c;
    } else {
      s.centre = 1.0;
    }
  }
  s.position = s.centre;
  s.step_factor = 1.0;
  evaluate_node(problem, problem->sum);
  if (s.rescale) s.reference_exponent = s.running_exponent;
  if (!status_ok(s.status) || largest_magnitude(problem->sum, n) < kSmallestSignificant)
    return fail(problem, kQuadratureFirstLevelFailed);

  const double range_factor = s.mode == 3 ? s.range_length : 1.0;
  s.direction = 1;
  if (quadrature_side_sum(problem, &s.nodes_down) != 0) return fail(problem, kQuadratureFirstLevelFailed);
  s.direction = 2;
  if (quadrature_side_sum(problem, &s.nodes_up) != 0) return fail(problem, kQuadratureFirstLevelFailed);
  scale_vector(problem->estimate, problem->sum, n, s.step * range_factor);

  problem->first_pass = 0;
  int32_t count_down = s.nodes_down;
  int32_t count_up = s.nodes_up;
  s.half_step = s.step * 0.5;
  for (int32_t level = 1;; ++level) {
    if (level > s.max_refinements) return fail(problem, kQuadratureNotConverged);
    fill(problem->sum, n, 0.0);
    s.direction = 1;
    if (quadrature_side_sum(problem, &count_down) != 0) return fail(problem, kQuadratureLowerSideFailed);
    s.direction = 2;
    if (quadrature_side_sum(problem, &count_up) != 0) return fail(problem, kQuadratureUpperSideFailed);
    if (!status_ok(s.status)) return fail(problem, s.status);
    // The midpoint sum M; the new estimate is the mean of the old and M.
    scale_vector(problem->sum, problem->sum, n, s.step * range_factor);
    vector_add(problem->estimate, problem->estimate, problem->sum, n);
    scale_vector(problem->estimate, problem->estimate, n, 0.5);
    const int64_t down = static_cast<int64_t>(s.nodes_down) + 2 * static_cast<int64_t>(count_down);
    const int64_t up = static_cast<int64_t>(s.nodes_up) + 2 * static_cast<int64_t>(count_up);
    count_down *= 2;
    count_up *= 2;
    s.step = s.half_step;
    s.half_step *= 0.5;
    if (down > cap || up > cap) return fail(problem, kQuadratureTooManyNodes);
    s.nodes_down = static_cast<int32_t>(down);
    s.nodes_up = static_cast<int32_t>(up);
    scaled_add(problem->scratch, problem->sum, problem->estimate, n, -1.0);
    double error = largest_magnitude(problem->scratch, n);
    if (s.relative_error) error /= largest_magnitude(problem->estimate, n);
    if (error < threshold) return 0;
  }
}
