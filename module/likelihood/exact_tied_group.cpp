#include "likelihood/exact_tied_group.h"
#include "likelihood/tied_group_terms.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "likelihood/exact_integrands.h"
#include "likelihood/likelihood_messages.h"
#include "host/host_entries.h"
#include "host/progress_clock.h"
#include "numeric/packed_kernels.h"
#include "trap_exp_pow.h"
#include "numeric/vector_kernels.h"

namespace {

// Shift differences this small count as none.
constexpr double kEqualShifts = 1.110223024625157e-13;
// 2^(1024/3) and its logarithm: a ratio beyond it has a factor of 1 in I to
// double precision, and its square and cube still fit a double.
constexpr double kLargestRatio = 5.643803094122288e102;
constexpr double kLargestLogRatio = 212.9348138680152;
// Ratios below this have a closed form I = rho to double precision.
constexpr double kSmallRatio = 1.110223024625157e-13;
// Floor of risk sums, ratios and integrals.
constexpr double kFloor = 1.491668147e-154;
// The quadrature: the half line by t = e^u around t = 1, ten halvings of
// the step, a relative error test, exponents to base e rescaled as the
// integrand raises them.
constexpr double kQuadratureCentre = 1.0;
constexpr double kQuadratureStep = 1.0;
constexpr int32_t kQuadratureRefinements = 10;
constexpr int32_t kHalfLineMode = 2;
constexpr double kExponentBase = 2.718281828459045;
constexpr int32_t kLowestExponent = -2147483647;
// Groups of at least this many event records look at the clock after
// their integral, which takes a millisecond or more: smaller ones would
// spend a noticeable share of their time reading it.
constexpr int32_t kGroupWorthAClockRead = 50;

// rho = exp(difference) q, capped; a zero q stays 0 (the lone event's floor
// takes care of it, the quadrature's floor below).
double corrected_ratio(double q, double difference) {
  if (difference == 0.0 || q <= 0.0) return q;
  const double log_ratio = difference + std::log(q);
  return log_ratio > kLargestLogRatio ? kLargestRatio : trap_exp(log_ratio);
}

// The lone event record of FREQ 1: ln I with I = rho / (1 + rho), and minus
// its first and second derivatives in rho divided by I.
void add_lone_event(double rho, const double* y, const double* block, int32_t k, int32_t order,
                    const LikelihoodTargets& targets) {
  if (rho >= kLargestRatio) return;  // I = 1: a term of 0, no derivatives
  double value = 0.0, first = 0.0, second = 0.0;
  if (rho < kSmallRatio) {
    value = std::max(rho, kFloor);
    first = 1.0;
    second = -2.0;
  } else {
    const double a = 1.0 / (1.0 + rho);
    value = 1.0 - a;
    first = a * a;
    second = -2.0 * a * a * a;
  }
  *targets.value += std::log(value);
  if (order < 1) return;
  const double slope = first / value;
  fp_safe_axpy(targets.gradient, y, k, slope);
  if (order < 2) return;
  fp_safe_axpy(targets.information, block, static_cast<int32_t>(packed_triangle_count(k)), -slope);
  packed_rank1_update(y, k, slope * slope - second / value, targets.information);
}

}  // namespace

void note_exact_progress(PreparedData* data, FitState* fit) {
  double elapsed = 0;
  if (progress_note_due(&fit->exact_clock, &elapsed))
    host_write_message(kCatalogueProcedure, kMessageExactProgress, elapsed, fit->exact_evaluations,
                       static_cast<double>(data->max_tied_events));
}

bool exact_group_is_long_work(int32_t n) { return n >= kGroupWorthAClockRead; }

void add_exact_event(ExactTiedGroup& group, PredictorShift& shift, const double* z, double eta, double freq,
                     int32_t order, RiskSums* tied) {
  const int32_t k = group.events.k();
  if (double factor; shift.move(eta, &factor)) {
    if (tied != nullptr) tied->scale(factor);
    scale_vector(group.events.values(), group.events.values(), group.count, factor);
  }
  const double q = trap_exp(eta - shift.shift());
  const int32_t i = group.count++;
  group.events.value(i) = q;
  group.multiplicities[i] = freq;
  if (order >= 1) std::copy(z, z + k, group.events.row(i));
  if (tied != nullptr) tied->add(z, freq * q);
}

ExactTermWork exact_term_work(FitState* fit) {
  return {fit->host_sweep_work, fit->firth_info_derivative, fit->exact_values, fit->exact_tolerance};
}

int32_t exact_group_term(const ExactTiedGroup& group, const RiskSumArea& rest, double shift_difference,
                         const ExactTermWork& work, const LikelihoodTargets& targets) {
  const int32_t n = group.count;
  const double s0 = *rest.s0;
  if (n == 0 || s0 <= kFloor) return kExactTermIntegrated;
  const int32_t k = rest.k;
  const int32_t order = evaluation_order(targets);
  const int32_t packed = static_cast<int32_t>(packed_triangle_count(k));
  const double difference = std::fabs(shift_difference) <= kEqualShifts ? 0.0 : shift_difference;
  const TieLevels& events = group.events;
  const bool lone = n == 1 && std::trunc(group.multiplicities[0]) == 1.0;

  // The ratios and, by order, the means and V.
  if (order >= 1) scale_vector(work.mean, rest.s1, k, 1.0 / s0);
  if (order >= 2) {
    scale_vector(work.covariance, rest.s2, packed, 1.0 / s0);
    packed_rank1_update(work.mean, k, -1.0, work.covariance);
  }
  for (int32_t i = 0; i < n; ++i) {
    double rho = events.value(i) / s0;
    // A lone event's tiny ratio is left for its closed form to floor.
    if (!(lone && rho <= DBL_MIN)) rho = corrected_ratio(rho, difference);
    if (!lone) rho = std::max(rho, kFloor);
    events.value(i) = rho;
    if (order < 1) continue;
    double* y = events.row(i);
    add_multiple(y, y, work.mean, k, -1.0);  // x - mu
    const bool saturated = rho >= kLargestRatio;
    if (order >= 2) {
      double* block = events.block(i);
      std::fill(block, block + packed, 0.0);
      if (!saturated) {
        packed_rank1_update(y, k, rho, block);
        fp_safe_axpy(block, work.covariance, packed, -rho);
      }
    }
    scale_vector(y, y, k, saturated ? 0.0 : rho);
  }

  if (lone) {
    add_lone_event(events.value(0), events.row(0), events.block(0), k, order, targets);
    return kExactTermIntegrated;
  }

  const auto dimension = static_cast<int32_t>(exact_integral_dimension(n, order));
  ExactTieSet tie_set{dimension, n, events.values(), group.multiplicities};
  QuadratureSettings settings{};
  settings.tolerance = work.tolerance;
  settings.lower = 0.0;
  settings.centre = kQuadratureCentre;
  settings.initial_step = kQuadratureStep;
  settings.max_refinements = kQuadratureRefinements;
  settings.mode = kHalfLineMode;
  settings.relative_error = 1;
  settings.exponent_base = kExponentBase;
  settings.reference_exponent = settings.running_exponent = kLowestExponent;
  settings.rescale = 1;
  settings.integrand_data = &tie_set;
  QuadratureProblem problem{};
  problem.settings = &settings;
  problem.dimension = dimension;
  problem.work = work.quadrature;
  problem.integrand = order == 0   ? &evaluate_exact_integrand
                      : order == 1 ? &evaluate_exact_integrand_grad
                                   : &evaluate_exact_integrand_hess;
  const int32_t status = integrate_vector_function(&problem);
  if (status != kQuadratureConverged && status != kQuadratureNodeOnRangeEnd)
    return status;
  double* integral = work.quadrature;
  const double probability = std::max(integral[0], kFloor);
  *targets.value += settings.running_exponent + std::log(probability);
  if (order < 1) return kExactTermIntegrated;

  // A_k, then B, each minus the integral's derivative over the integral.
  scale_vector(integral + 1, integral + 1, dimension - 1, -1.0 / probability);
  double* u = work.mean;
  std::fill(u, u + k, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    fp_safe_axpy(u, events.row(i), k, integral[1 + i]);
    if (order >= 2) fp_safe_axpy(targets.information, events.block(i), packed, integral[1 + i]);
  }
  fp_safe_axpy(targets.gradient, u, k, -1.0);
  if (order < 2) return kExactTermIntegrated;
  packed_rank1_update(u, k, 1.0, targets.information);
  // Y B Y' as X'BX with X = Y' (n rows, k columns) in the block area, now
  // read; the quadrature's own work, past its results, serves the product.
  double* x = events.blocks();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < k; ++j) x[static_cast<int64_t>(j) * n + i] = events.row(i)[j];
  quadratic_form(n, integral + 1 + n, x, k, targets.information, work.quadrature + dimension, 1);
  return kExactTermIntegrated;
}

void end_exact_evaluation(PreparedData* data, FitState* fit) {
  ++fit->exact_evaluations;
  note_exact_progress(data, fit);
}
