// The inner fits' own Newton steps through the low-rank form of the
// Hessian (frailty_low_rank.h), for fits with many frailties: a quasi-Newton
// fit of that many parameters stops where the objective's changes reach its
// rounding, short of the maximum, and a dense Newton step costs the cube of
// the parameters. Each step here solves H s = g by block elimination; the
// step is halved until the objective does not rise, and once the Newton
// decrement is below what the objective can resolve, full steps are taken
// for as long as they lower the largest gradient.
#include <algorithm>
#include <cmath>
#include <new>

#include "dataprep/group_arrays.h"
#include "dataprep/risk_set_records.h"
#include "distributions.h"
#include "extmodels/frailty_fit.h"
#include "likelihood/frailty_rank_terms.h"
#include "optimizer_records.h"

struct FrailtyLowRankRoad {
  FrailtyRankTerms terms;
  LowRankHessian hessian;
  double* trial;           // n
  double* trial_gradient;  // n
  double* step;            // n
  double* curvature;       // q: the penalty's at the last evaluation
  double* variances;       // q: the frailties' diagonal of H^-1, for the tables
  bool factored;           // the factors are those of an inner fit's solution
};

namespace {

constexpr int32_t kMostNewtonSteps = 100;
constexpr int32_t kMostHalvings = 30;
// A decrement g'H^-1 g at most this fraction of 1 + |F| is below the
// objective's resolution: the line search can no longer judge the step.
constexpr double kResolvableDecrement = 1e-10;

double largest_magnitude(const double* v, int32_t n) {
  double m = 0;
  for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// The objective, gradient and low-rank Hessian at x, the penalty's
// curvature with them, and the factors: false when the likelihood fails,
// the value is not finite or the factors are not positive definite.
bool evaluate_and_factor(ProcedureState* state, FrailtyLowRankRoad* road, const double* x, double* value,
                         double* gradient) {
  RandomEffectSpec* spec = state->settings.random_spec;
  const int32_t p = spec->fixed_count;
  if (evaluate_penalised_objective(state, x, value, gradient, spec->hessian) != 0 || !std::isfinite(*value))
    return false;
  for (int32_t g = 0; g < spec->frailty_count; ++g) road->curvature[g] = frailty_curvature(spec, x[p + g]);
  road->factored = factor_low_rank_hessian(&road->hessian, &road->terms, spec->hessian, road->curvature);
  return road->factored;
}

double total_records(const PreparedData* data) {
  double records = 0;
  for (const StratumNode* s = data->strata_list; s != nullptr; s = s->next())
    if (!s->excluded) records += s->record_count;
  return records;
}

}  // namespace

bool choose_low_rank_road(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  FrailtyWork* work = state->fit.frailty_work;
  const int32_t n = spec->param_total, p = spec->fixed_count, q = spec->frailty_count;
  work->low_rank = nullptr;
  // NLOPTIONS keeps the optimizer, its technique and its printing.
  if (n <= kLargestNewtonProblem || state->fit.nloptions_statement != nullptr ||
      given_technique(&state->settings, &state->fit) != kTechniqueNotSet)
    return true;
  const double records = std::max(total_records(&state->data), 1.0);
  GroupArrays arrays(&state->ledger);
  auto* road = arrays.make<FrailtyLowRankRoad>(1, "the frailty fit's low-rank form");
  if (road == nullptr) return false;
  new (road) FrailtyLowRankRoad{};
  FrailtyRankTerms& t = road->terms;
  // At most two entries per record and two columns per tied group
  // (frailty_rank_terms.h).
  const double entries = 2 * records;
  t.record_room = t.column_room = static_cast<int64_t>(entries);
  t.record_frailty = arrays.make<int32_t>(entries, "the frailty fit's low-rank form");
  t.record_risk = arrays.make<double>(entries, "the frailty fit's low-rank form");
  t.record_column = arrays.make<int32_t>(entries, "the frailty fit's low-rank form");
  t.column_a = arrays.make<double>(entries, "the frailty fit's low-rank form");
  t.column_c = arrays.make<double>(entries, "the frailty fit's low-rank form");
  t.column_stratum_start = arrays.make<int32_t>(entries, "the frailty fit's low-rank form");
  road->trial = arrays.make<double>(n, "the frailty fit's Newton steps");
  road->trial_gradient = arrays.make<double>(n, "the frailty fit's Newton steps");
  road->step = arrays.make<double>(n, "the frailty fit's Newton steps");
  road->curvature = arrays.make<double>(std::max(q, 1), "the frailty fit's Newton steps");
  road->variances = arrays.make<double>(std::max(q, 1), "the frailty fit's Newton steps");
  if (arrays.failed()) return false;
  // A trial evaluation at the start point shows whether the likelihood gives
  // the form (it sets the columns) and how many columns it has.
  t.columns = -1;
  state->fit.frailty_rank_terms = &t;
  double value = 0;
  const int32_t status = evaluate_penalised_objective(state, spec->parameters, &value, spec->gradient, spec->hessian);
  const int32_t k = t.columns;
  if (status != 0 || k < 0 || 2 * static_cast<int64_t>(k) > n) {
    state->fit.frailty_rank_terms = nullptr;
    return true;
  }
  auto* doubles = arrays.make<double>(static_cast<double>(low_rank_doubles(p, q, k)), "the frailty fit's low-rank form");
  auto* ints = arrays.make<int32_t>(static_cast<double>(low_rank_ints(q, k, t.record_room)), "the frailty fit's low-rank form");
  if (arrays.failed()) {
    state->fit.frailty_rank_terms = nullptr;
    return false;
  }
  attach_low_rank_storage(&road->hessian, p, q, k, doubles, ints);
  work->low_rank = road;
  return true;
}

int32_t run_low_rank_newton(ProcedureState* state) {
  RandomEffectSpec* spec = state->settings.random_spec;
  FrailtyLowRankRoad* road = state->fit.frailty_work->low_rank;
  const int32_t n = spec->param_total;
  double* x = spec->parameters;
  double* gradient = spec->gradient;
  double value = 0;
  road->factored = false;
  if (!evaluate_and_factor(state, road, x, &value, gradient)) return kRunInternalFailure;
  int32_t status = kRunIterationLimit, iterations = 0;
  double largest = largest_magnitude(gradient, n);
  while (largest > kInnerGradientBound && iterations < kMostNewtonSteps) {
    solve_low_rank_newton(road->hessian, gradient, road->step);
    double decrement = 0;
    for (int32_t i = 0; i < n; ++i) decrement += gradient[i] * road->step[i];
    const bool polishing = decrement <= kResolvableDecrement * (1 + std::fabs(value));
    double trial_value = 0, alpha = 1;
    bool accepted = false;
    for (int32_t halving = 0; halving <= kMostHalvings && !accepted; ++halving, alpha /= 2) {
      for (int32_t i = 0; i < n; ++i) road->trial[i] = x[i] - alpha * road->step[i];
      const bool evaluated = evaluate_and_factor(state, road, road->trial, &trial_value, road->trial_gradient);
      accepted = evaluated && (polishing ? largest_magnitude(road->trial_gradient, n) < largest : trial_value <= value);
      // A full step that no longer lowers the gradient: the solution is at
      // the rounding of the derivatives.
      if (polishing) break;
    }
    ++iterations;
    if (!accepted) {
      status = polishing ? kRunConverged : kRunNoProgress;
      if (!evaluate_and_factor(state, road, x, &value, gradient)) status = kRunInternalFailure;
      break;
    }
    std::copy_n(road->trial, n, x);
    std::copy_n(road->trial_gradient, n, gradient);
    value = trial_value;
    largest = largest_magnitude(gradient, n);
  }
  if (largest <= kInnerGradientBound) status = kRunConverged;
  spec->objective = value;
  spec->max_gradient = largest;
  spec->inner_iterations += iterations;
  return status;
}

bool low_rank_factored(const FrailtyWork* work) { return work->low_rank != nullptr && work->low_rank->factored; }

void low_rank_fixed_blocks(RandomEffectSpec* spec, FrailtyWork* work) {
  fixed_blocks_of_inverse(work->low_rank->hessian, work->low_rank->curvature, spec->inverse_hessian, spec->sandwich);
}

FrailtyBlockSummary low_rank_block_summary(FrailtyWork* work, bool norms) {
  return summarise_frailty_block(work->low_rank->hessian, norms);
}

void prepare_low_rank_tables(FrailtyWork* work) {
  frailty_inverse_diagonal(work->low_rank->hessian, work->low_rank->variances);
}

double low_rank_frailty_variance(const FrailtyWork* work, int32_t frailty) {
  return work->low_rank->variances[frailty];
}

namespace {

// A Wald test of m values whose covariance has `precision_form` for its
// inverse's quadratic form; trace(A^-1 B), B = A (H - K) A for A the block
// of H^-1 and K the penalty's curvature on the frailties' diagonal, is
// m - sum_g K_g (H^-1)_gg.
BlockWald low_rank_wald(const FrailtyLowRankRoad& road, int32_t m, int32_t q, double statistic) {
  double df2 = m;
  for (int32_t g = 0; g < q; ++g) df2 -= road.curvature[g] * road.variances[g];
  return {{statistic, static_cast<double>(m), chi2_upper_tail(statistic, m)}, df2};
}

}  // namespace

BlockWald low_rank_global_wald(const RandomEffectSpec* spec, FrailtyWork* work) {
  FrailtyLowRankRoad& road = *work->low_rank;
  return low_rank_wald(road, spec->param_total, spec->frailty_count,
                       whole_quadratic_form(road.hessian, spec->parameters));
}

BlockWald low_rank_frailty_wald(const RandomEffectSpec* spec, FrailtyWork* work) {
  FrailtyLowRankRoad& road = *work->low_rank;
  return low_rank_wald(road, spec->frailty_count, spec->frailty_count,
                       frailty_precision_form(road.hessian, spec->parameters + spec->fixed_count));
}
